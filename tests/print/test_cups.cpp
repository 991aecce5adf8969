// The spooler route and the printer list against a private cupsd.
#include "PrivateCups.h"
#include "common/TestUtil.h"
#include "print/PrinterExchange.h"
#include "print/PrinterList.h"
#include "print/RawPrint.h"
#include "print/ReceiptLayout.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include "PrintSamples.h"

#include <gtest/gtest.h>

#include <memory>

using TestUtil::readFile;
using TestUtil::waitFor;

namespace {
class CupsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cups = std::make_unique<PrivateCups>(TestUtil::makeTempDir(QStringLiteral("cups")));
        started = cups->start();
    }
    static void TearDownTestSuite() { cups.reset(); }

    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "no private cupsd here: " << cups->why().toStdString();
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
        logDir = TestUtil::makeTempDir(QStringLiteral("log"));
        TErrorManager::Reset();
        TErrorManager::UseErrorManager();
        TErrorManager::SetPath(logDir);
    }
    void TearDown() override {
        TDebugWindow::Reset();
        TErrorManager::Reset();
    }

    // A raw queue printing into a capture file; the file's path.
    static QString addCaptureQueue(const QString& name) {
        const QString file = cups->dir() + QStringLiteral("/out/") + name + QStringLiteral(".bin");
        EXPECT_TRUE(cups->addQueue(name, QStringLiteral("capture:") + file));
        return file;
    }
    static bool arrived(const QString& file, qsizetype size) {
        return waitFor([&] { return QFileInfo(file).size() >= size; }, 15000);
    }
    static bool traced(const QString& text) {
        for (const QString& l : TDebugWindow::Lines())
            if (l.mid(9) == text)
                return true;
        return false;
    }
    QString errorLog() const { return TestUtil::errorLog(logDir); }

    static std::unique_ptr<PrivateCups> cups;
    static bool started;
    QString logDir;
};

std::unique_ptr<PrivateCups> CupsTest::cups;
bool CupsTest::started = false;
} // namespace

TEST_F(CupsTest, RawQueueReceivesExactlyTheReceiptAsOneJob) {
    const QString file = addCaptureQueue(QStringLiteral("Receipt"));
    const TShop shop = shopOn(QStringLiteral("Receipt"));
    const QByteArray receipt = MakeOrderReceipt(order(), shop);
    const TPrinterExchange::Result r =
        TPrinterExchange::Print(QStringLiteral("Receipt"), receipt).Run();
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.serial);
    EXPECT_GT(r.job, 0);
    ASSERT_TRUE(arrived(file, receipt.size()));
    EXPECT_EQ(readFile(file), receipt);
    EXPECT_EQ(cups->jobTitles(QStringLiteral("Receipt")),
              QStringList{QStringLiteral("OrderPrint")});
    EXPECT_FALSE(traced(QStringLiteral("RawPrintWriteStr... err WriteCut")));

    // The test receipt goes the same way, to the queue it is given, as a job of its own.
    const QByteArray test = MakeTestReceipt(shopOn(QStringLiteral("elsewhere")));
    const TPrinterExchange::Result second =
        TPrinterExchange::Print(QStringLiteral("Receipt"), test).Run();
    EXPECT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_GT(second.job, r.job);
    ASSERT_TRUE(arrived(file, receipt.size() + test.size()));
    EXPECT_EQ(readFile(file), receipt + test);
    EXPECT_EQ(cups->jobTitles(QStringLiteral("Receipt")).count(QStringLiteral("OrderPrint")), 2);
}

TEST_F(CupsTest, MissingQueueFailsWithItsName) {
    // "com1" is a queue name: the serial test is case-sensitive.
    for (const char* name : {"NoSuchQueue", "", "com1"}) {
        SCOPED_TRACE(name);
        TDebugWindow::Clear();
        const TPrinterExchange::Result r =
            TPrinterExchange::Print(QLatin1String(name),
                                    MakeOrderReceipt(order(), shopOn(QLatin1String(name))))
                .Run();
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.serial);
        EXPECT_EQ(r.job, 0);
        EXPECT_EQ(r.error, QStringLiteral("cannot open the printer ") + QLatin1String(name));
        EXPECT_TRUE(traced(QStringLiteral("RawPrintList... err OpenPrinter")));
        EXPECT_FALSE(traced(QStringLiteral("RawPrintOpen... err StartDocPrinter")));
    }
}

TEST_F(CupsTest, PrinterListGivesTheEntriesOfTheRule) {
    const struct {
        const char* queue;
        const char* uri;
        const char* entry; // nothing for other devices
    } queues[] = {
        {"ListNet", "socket://127.0.0.1:9100", nullptr},
        {"ListPar", "parallel:/dev/lp0", "/dev/lp0"},
        {"ListSerial", "serial:/dev/ttyS1?baud=9600+bits=8", "ttyS1"},
        {"ListUsb", "usb://Vendor/Model%20X?serial=1", "ListUsb"},
        {"ListZCapture", "capture:/dev/null", nullptr},
    };
    for (const auto& q : queues)
        ASSERT_TRUE(cups->addQueue(QLatin1String(q.queue), QLatin1String(q.uri))) << q.queue;

    QStringList expected;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        expected << info.portName();
    const TPrinterExchange::Result r = TPrinterExchange::Queues().Run();
    EXPECT_TRUE(r.ok);
    QStringList list = LocalPrinterList();
    AddQueueEntries(list, r.queues);
    ASSERT_GE(list.size(), expected.size());
    EXPECT_EQ(list.mid(0, expected.size()), expected);
    // Only the queues of this case, in the spooler's order.
    QStringList ours;
    for (const QString& e : list.mid(expected.size()))
        for (const auto& q : queues)
            if (q.entry && e == QLatin1String(q.entry))
                ours << e;
    EXPECT_EQ(ours, QStringList({"/dev/lp0", "ttyS1", "ListUsb"}));
    EXPECT_FALSE(list.contains(QStringLiteral("ListNet")));
    EXPECT_FALSE(list.contains(QStringLiteral("ListZCapture")));
    for (const auto& q : queues) {
        const QString line = QStringLiteral("GetPrinterList : ") + QLatin1String(q.uri) +
                             QStringLiteral(" / ") + QLatin1String(q.queue);
        EXPECT_TRUE(traced(line)) << q.queue;
        EXPECT_TRUE(errorLog().contains(QStringLiteral(">> ") + line)) << q.queue;
    }
}

TEST_F(CupsTest, PrinterListNeverLogsAPassword) {
    ASSERT_TRUE(cups->addQueue(QStringLiteral("Secret"),
                               QStringLiteral("socket://shop:hunter2-fake@127.0.0.1:9100")));
    QStringList list;
    AddQueueEntries(list, TPrinterExchange::Queues().Run().queues);
    EXPECT_FALSE(TDebugWindow::Lines().join('\n').contains(QStringLiteral("hunter2-fake")));
    EXPECT_FALSE(errorLog().contains(QStringLiteral("hunter2-fake")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("/ Secret")));
}

TEST_F(CupsTest, SpoolerStoppedMidJobIsLoggedAndTheNextPrintWorks) {
    const QString file = addCaptureQueue(QStringLiteral("Midjob"));
    TPrinterHandle job = RawPrintOpen(QStringLiteral("Midjob"));
    ASSERT_TRUE(job);
    cups->stop();
    const QByteArray receipt = MakeOrderReceipt(order(), shopOn(QStringLiteral("Midjob")));
    // A large write as well, so the socket is written while the daemon is gone.
    RawPrintWriteStr(job.get(), receipt + QByteArray(1 << 20, 'x'));
    RawPrintClose(std::move(job));
    EXPECT_TRUE(traced(QStringLiteral("RawPrintClose... err EndPagePrinter")));

    // While it is down, a print fails.
    const TPrinterExchange::Result down =
        TPrinterExchange::Print(QStringLiteral("Midjob"), receipt).Run();
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.error, QStringLiteral("cannot open the printer Midjob"));

    ASSERT_TRUE(cups->start()) << cups->why().toStdString();
    const TPrinterExchange::Result up =
        TPrinterExchange::Print(QStringLiteral("Midjob"), receipt).Run();
    EXPECT_TRUE(up.ok) << up.error.toStdString();
    EXPECT_GT(up.job, 0);
    ASSERT_TRUE(arrived(file, receipt.size()));
    EXPECT_EQ(readFile(file), receipt);
}

// Whether a queue prints now, as the print queue asks it: a stopped queue, one refusing jobs
// and a spooler that is gone are paused; each change is logged once with what starts it again.
TEST_F(CupsTest, AQueueThatDoesNotPrintNowIsPaused) {
    addCaptureQueue(QStringLiteral("Turns"));
    const auto stateOf = [](const QString& queue) {
        return TPrinterExchange::Status(queue).Run().state;
    };
    struct Case {
        const char* name;
        QString program; // run before the question, on the queue
        TPrinterState state;
    };
    const QList<Case> cases = {
        {"ready", {}, TPrinterState::Ready},
        {"stopped", QStringLiteral("cupsdisable"), TPrinterState::Paused},
        {"started again", QStringLiteral("cupsenable"), TPrinterState::Ready},
        {"refusing jobs", QStringLiteral("cupsreject"), TPrinterState::Paused},
        {"taking jobs again", QStringLiteral("cupsaccept"), TPrinterState::Ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.program.isEmpty()) {
            ASSERT_TRUE(cups->admin(c.program, {QStringLiteral("Turns")}));
        }
        EXPECT_EQ(stateOf(QStringLiteral("Turns")), c.state);
    }
    EXPECT_EQ(errorLog().count(QStringLiteral("Spooler : Turns does not print now (")), 2)
        << errorLog().toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("cupsenable Turns and cupsaccept Turns")));
    // No such queue: nothing to say of it (printing it fails with its name).
    EXPECT_EQ(stateOf(QStringLiteral("NoSuchQueue")), TPrinterState::Unknown);
    // The spooler gone: paused, and back when it is.
    cups->stop();
    EXPECT_EQ(stateOf(QStringLiteral("Turns")), TPrinterState::Paused);
    ASSERT_TRUE(cups->start()) << cups->why().toStdString();
    EXPECT_EQ(stateOf(QStringLiteral("Turns")), TPrinterState::Ready);
}
