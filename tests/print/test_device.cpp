// The device-file route: a path or device gets the receipt and CR LF; a file that cannot be
// opened shows the printer notice on the order route and raises on the test route.
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "print/InOutError.h"
#include "print/ReceiptPrint.h"

#include <QFile>

#include "PrintSamples.h"

#include <gtest/gtest.h>

using TestUtil::readFile;

TEST(DevicePrint, FileGetsTheReceiptAndCrLf) {
    FakeMessageBox box;
    const QString path = TestUtil::makeTempDir(QStringLiteral("dev")) + QStringLiteral("/lp.bin");
    // What was there before is replaced.
    TestUtil::writeFile(path, QByteArray(4096, 'z'));
    PrintOrder(order(), shopOn(path));
    EXPECT_EQ(readFile(path), MakeOrderReceipt(order(), shopOn(path)) + "\r\n");

    PrintTest(path, shopOn(QStringLiteral("ignored")));
    EXPECT_EQ(readFile(path), MakeTestReceipt(shopOn(path)) + "\r\n");

    // A device the driver provides takes it as well.
    EXPECT_NO_THROW(PrintOrder(order(), shopOn(QStringLiteral("/dev/null"))));
    EXPECT_TRUE(box.texts.isEmpty());
}

TEST(DevicePrint, UnopenableFileTellsTheShopOnce) {
    FakeMessageBox box;
    const QString missingDevice = QStringLiteral("/dev/bo-test-no-printer");
    const struct {
        const char* name;
        QString printer;
    } cases[] = {
        {"folder that does not exist", QStringLiteral("/nonexistent-folder/lp.bin")},
        {"a folder", TestUtil::makeTempDir(QStringLiteral("folder"))},
        {"device that is not there", missingDevice},
        {"LPT without a port number", QStringLiteral("LPT0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.texts.clear();
        box.closeNotices();
        // Two copies fail: one notice stays on screen for both.
        for (int copy = 0; copy < 2; ++copy)
            EXPECT_NO_THROW(PrintOrder(order(), shopOn(c.printer)));
        EXPECT_EQ(box.texts, QStringList{PrinterConnectFailedMessage()});
        // Once the shop closed it, the next failure tells again.
        box.closeNotices();
        PrintOrder(order(), shopOn(c.printer));
        EXPECT_EQ(box.texts.size(), 2);
        EXPECT_THROW(PrintTest(c.printer, shopOn(QString())), InOutError);
    }
    // An unplugged printer does not leave a file behind in /dev.
    EXPECT_FALSE(QFile::exists(missingDevice));
    QFile::remove(missingDevice);
}
