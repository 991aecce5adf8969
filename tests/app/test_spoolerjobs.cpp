// A spooler job that does not print brings its order back: a private cupsd whose queue aborts
// the job, then prints it once the queue works again.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "ledger/OrderLedger.h"
#include "print/PrintQueue.h"
#include "print/PrivateCups.h"
#include "print/ReceiptPrint.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
const QString kToken = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5";

class SpoolerJobs : public ControllerSuite {
protected:
    static void SetUpTestSuite() {
        ControllerSuite::SetUpTestSuite();
        cups = std::make_unique<PrivateCups>(TestUtil::makeTempDir("cups"));
        started = cups->start();
    }
    static void TearDownTestSuite() {
        cups.reset();
        ControllerSuite::TearDownTestSuite();
    }

    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "no private cupsd here: " << cups->why().toStdString();
        makeController("");
        fm->SInfo.ShopId = "shop-1001";
        fm->SInfo.AuthCode = "fake-auth-1001";
        fm->PrintInfo = TPrintInfo{0, 0, 0, 1};
        fm->ShowWaitForm();
    }

    // What a restart would read: the ledger on disk says the spooler has it.
    bool journaledOnDisk(const QString& token) {
        TOrderLedger ledger(fm->Ledger->Path(), fm->Ledger->SparePath());
        ledger.Open();
        const std::optional<TOrderLedger::Record> r = ledger.Find(token + "\nORDER");
        return r && (r->state == TOrderLedger::State::Printed ||
                     (r->state == TOrderLedger::State::Handed && r->job > 0));
    }

    static inline std::unique_ptr<PrivateCups> cups;
    static inline bool started = false;
    FakeSoundPlayer sounds;
    FakeMessageBox boxes;
    // Timers ten times faster: the spooler is asked every 100 ms.
    FakeClock clock{10};
};

// A receipt the spooler holds is journaled as handed over: it prints by itself once the queue
// runs, so neither the service repeating the event, nor a catch-up pass, nor a restart of the
// program sends it a second time.
TEST_F(SpoolerJobs, AReceiptStillWithTheSpoolerIsNotSentAgain) {
    const QString file = cups->dir() + "/out/Held.bin";
    ASSERT_TRUE(cups->addQueue("Held", "capture:" + file));
    // The queue takes jobs and holds them until they are released.
    ASSERT_TRUE(cups->admin("lpadmin", {"-p", "Held", "-o", "job-hold-until-default=indefinite"}));
    fm->SInfo.PrinterName = "Held";
    fm->PrintQueue().SetPrinter("Held");
    fm->PrintInfo.PrintCnt = 1;
    const QStringList tokens{"spool-held-1", "spool-held-2"};
    QList<QByteArray> events;
    for (const QString& token : tokens) {
        ASSERT_TRUE(service->newOrder(token, kToken, 1, "DELIVERY"));
        events << TestUtil::orderEvent(token);
    }

    for (const QByteArray& event : events)
        sendFrame(event);
    ASSERT_TRUE(TestUtil::waitFor([&] { return requestsFor("order") == 2; }));
    QTest::qWait(300);
    EXPECT_EQ(printedOf(tokens), 2);
    for (const QString& token : tokens)
        EXPECT_TRUE(journaledOnDisk(token)) << token.toStdString();
    for (const QByteArray& event : events)
        sendFrame(event);
    ASSERT_TRUE(
        TestUtil::waitFor([&] { return traces("SocketClientMsg : already printed").size() == 2; }));
    fm->CatchUp();
    settle();
    QTest::qWait(300);
    EXPECT_EQ(requestsFor("order"), 2) << "fetched again while the spooler held it";

    // The jobs are released: every copy prints, once.
    ASSERT_TRUE(cups->admin("sh", {"-c", "lpstat -o Held | while read job rest; do lp -i "
                                         "\"$job\" -H resume || exit 1; done"}));
    QByteArray expected;
    for (const QString& token : tokens) {
        const QByteArray receipt = receiptOf(token);
        expected += receipt + receipt;
    }
    ASSERT_TRUE(TestUtil::waitFor(
        [&] { return TestUtil::readFile(file).size() >= expected.size(); }, 20000));
    QTest::qWait(500);
    EXPECT_EQ(TestUtil::readFile(file), expected);
    EXPECT_EQ(printedOf(tokens), 2);
    EXPECT_TRUE(boxes.texts.isEmpty());
    for (const QString& token : tokens)
        ASSERT_TRUE(service->setOrderStatus(token, "DONE"));
}

// A queue that does not print now (stopped, refusing jobs, or cupsd stopped) holds the receipts in
// the program, where the widget shows it; they print once each when the queue runs again.
TEST_F(SpoolerJobs, AStoppedQueueIsShownAndItsReceiptsPrintOnceItRuns) {
    const struct {
        const char* stop;
        const char* start;
    } cases[] = {{"cupsdisable", "cupsenable"}, {"cupsreject", "cupsaccept"}, {"cupsd", "cupsd"}};
    // The queue's own commands, or the spooler itself stopped and started.
    const auto run = [](const char* program, const QString& queue, bool stop) {
        if (qstrcmp(program, "cupsd") != 0)
            return cups->admin(program, {queue});
        if (!stop)
            return cups->start();
        cups->stop();
        return true;
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        const QString queue = QStringLiteral("Paused%1").arg(round);
        const QString file = cups->dir() + "/out/" + queue + ".bin";
        ASSERT_TRUE(cups->addQueue(queue, "capture:" + file));
        boxes.texts.clear();
        boxes.closeNotices();
        fm->SInfo.PrinterName = queue;
        fm->PrintQueue().SetPrinter(queue);
        ASSERT_TRUE(run(c.stop, queue, true));
        // Seen within 10 s (the clock runs ten times faster: within a second here).
        ASSERT_TRUE(TestUtil::waitFor([&] { return printerLine() == "프린터 일시 중지"; }, 1000))
            << printerLine().toStdString();
        EXPECT_TRUE(boxes.texts.isEmpty()) << "no box while no receipt waits";

        const QStringList tokens{QStringLiteral("paused-%1-a").arg(round),
                                 QStringLiteral("paused-%1-b").arg(round)};
        for (const QString& token : tokens) {
            ASSERT_TRUE(service->newOrder(token, kToken, 1, "DELIVERY"));
            sendFrame(TestUtil::orderEvent(token));
        }
        ASSERT_TRUE(TestUtil::waitFor([&] {
            return boxes.countNotices.value("held") ==
                   QStringLiteral("프린터 일시 중지\n주문 2건이 출력을 기다립니다.");
        })) << boxes.countNotices.value("held").toStdString();
        QTest::qWait(300);
        EXPECT_EQ(fm->PrintQueue().state(), TPrintQueue::State::Held);
        EXPECT_EQ(cups->jobTitles(queue), QStringList()) << "nothing handed to the queue";
        EXPECT_EQ(printedOf(tokens), 0);

        ASSERT_TRUE(run(c.start, queue, false)) << cups->why().toStdString();
        const QByteArray expected = receiptOf(tokens[0]) + receiptOf(tokens[1]);
        ASSERT_TRUE(TestUtil::waitFor(
            [&] { return TestUtil::readFile(file).size() >= expected.size(); }, 20000));
        ASSERT_TRUE(TestUtil::waitFor([&] { return printedOf(tokens) == 2; }, 20000));
        QTest::qWait(500);
        EXPECT_EQ(TestUtil::readFile(file), expected);
        EXPECT_EQ(printerLine(), "");
        // One box for the whole hold.
        EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
        for (const QString& token : tokens)
            ASSERT_TRUE(service->setOrderStatus(token, "DONE"));
        ++round;
    }
}

TEST_F(SpoolerJobs, AnAbortedJobComesBackAndPrintsOnceTheQueueWorksAgain) {
    // The capture file is a folder: the backend fails and the queue aborts the job.
    const QString file = cups->dir() + "/out/Jam.bin";
    ASSERT_TRUE(QDir().mkpath(file));
    ASSERT_TRUE(cups->addQueue("Jam", "capture:" + file));
    ASSERT_TRUE(cups->admin("lpadmin", {"-p", "Jam", "-o", "printer-error-policy=abort-job"}));
    fm->SInfo.PrinterName = "Jam";
    fm->PrintQueue().SetPrinter("Jam");

    sendFrame(TestUtil::orderEvent(kToken));
    ASSERT_TRUE(TestUtil::waitFor([&] { return printerLine() == "프린터 오류"; }, 20000))
        << printerLine().toStdString();
    EXPECT_EQ(boxes.texts, QStringList{PrinterConnectFailedMessage()});
    EXPECT_FALSE(printed(kToken)) << "a job that did not print is not taken as printed";
    EXPECT_FALSE(journaledOnDisk(kToken)) << "a restart would leave it unprinted";
    EXPECT_TRUE(traced("SocketClientMsg : tried again later"));

    // The queue works again: the retry prints the receipt, once.
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(cups->admin("cupsenable", {"Jam"}));
    clock.current = clock.current.addSecs(600);
    fm->RetryFailedOrders();
    settle();
    const QByteArray receipt = receiptOf(kToken);
    ASSERT_TRUE(TestUtil::waitFor([&] { return printed(kToken); }, 20000));
    // The line clears once the spooler says the job printed.
    ASSERT_TRUE(TestUtil::waitFor([&] { return printerLine().isEmpty(); }, 20000))
        << printerLine().toStdString();
    EXPECT_EQ(TestUtil::readFile(file), receipt);
    // Nothing more comes: neither the aborted job nor another retry.
    clock.current = clock.current.addSecs(600);
    fm->RetryFailedOrders();
    settle();
    QTest::qWait(500);
    EXPECT_EQ(TestUtil::readFile(file), receipt);
    EXPECT_TRUE(printed(kToken));
}
// The service's reprint has a record of its own: one whose job aborts is tried again on its
// own, and the original stays printed, so a catch-up pass does not print the order again.
TEST_F(SpoolerJobs, AReprintThatFailsLeavesTheOriginalPrinted) {
    const QString good = cups->dir() + "/out/Good.bin";
    ASSERT_TRUE(cups->addQueue("Good", "capture:" + good));
    fm->SInfo.PrinterName = "Good";
    fm->PrintQueue().SetPrinter("Good");
    sendFrame(TestUtil::orderEvent(kToken));
    ASSERT_TRUE(TestUtil::waitFor([&] { return printed(kToken); }, 20000));

    const QString jam = cups->dir() + "/out/Jam2.bin";
    ASSERT_TRUE(QDir().mkpath(jam));
    ASSERT_TRUE(cups->addQueue("Jam2", "capture:" + jam));
    ASSERT_TRUE(cups->admin("lpadmin", {"-p", "Jam2", "-o", "printer-error-policy=abort-job"}));
    fm->SInfo.PrinterName = "Jam2";
    fm->PrintQueue().SetPrinter("Jam2");
    sendFrame(TestUtil::orderEvent(kToken, "ORDER", "direct"));
    ASSERT_TRUE(
        TestUtil::waitFor([&] { return traced("SocketClientMsg : tried again later"); }, 20000));
    EXPECT_TRUE(printed(kToken)) << "the reprint took back the original's record";
    service->clearRecords();
    fm->CatchUp();
    settle();
    QTest::qWait(300);
    EXPECT_EQ(requestsFor("order"), 0) << "the order was caught up as missed";
}
} // namespace
