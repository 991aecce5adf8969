// The device-file route: a path or device gets the receipt and CR LF; a file that cannot be
// opened raises.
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

TEST(DevicePrint, UnopenableFileRaises) {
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
        EXPECT_THROW(PrintOrder(order(), shopOn(c.printer)), InOutError) << c.name;
        EXPECT_THROW(PrintTest(c.printer, shopOn(QString())), InOutError) << c.name;
    }
    // An unplugged printer does not leave a file behind in /dev.
    EXPECT_FALSE(QFile::exists(missingDevice));
    QFile::remove(missingDevice);
    EXPECT_TRUE(box.texts.isEmpty());
}
