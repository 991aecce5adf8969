// The order ledger seen from outside: the notifier program killed right after each step of an
// order's life, receipts held for paper across a kill and an end, a data folder that refuses
// writes, and an order socket refused while HTTPS answers. Against the development service, a
// serial printer on a pseudo-terminal and a private cupsd.
#include "NotifierSuite.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"
#include "ledger/OrderLedger.h"
#include "print/PrivateCups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {
const QString kShopId = kE2eShopId;
const QString kToken = kE2eOrderToken;
// The paper cut that ends every receipt.
const QByteArray kReceiptEnd("\n\n\n\n\n\x1bi");

QString spareName() {
    return QStringLiteral("BrivantaOrder-orders.db");
}

class LedgerEndToEnd : public NotifierSuite {
protected:
    void TearDown() override {
        notifier.reset();
        for (const QString& name : std::as_const(profiles))
            QDir(QDir::tempPath() + "/" + name).removeRecursively();
    }

    // Starts the notifier on the profile a notifier of that name left, and waits until its
    // order socket is open.
    void restart(const QString& name, NotifierOptions options, const QString& printerName = {}) {
        options.restart = true;
        notifier = std::make_unique<Notifier>(
            name, service, printerName.isEmpty() ? printer.device() : printerName, options);
        ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 30000))
            << "the notifier did not open the order socket again";
    }
    // The notifier's profile stays for the next start; it goes at the end of the test.
    void keepFor(const QString& name) {
        notifier->keepProfile();
        profiles << name;
    }

    // The record of the order's ORDER event in the notifier's ledger, as a start would read it.
    std::optional<TOrderLedger::Record> record(const QString& token,
                                               const QString& status = QStringLiteral("ORDER")) {
        TOrderLedger ledger(notifier->dataDir() + "/orders.db",
                            notifier->runtimeDir() + "/" + spareName());
        ledger.Open();
        return ledger.Find(token + "\n" + status);
    }

    // The tokens of the orders fetched since the records were last cleared, in order.
    QStringList fetched() {
        return gqlCalls(service)
            .filter(QRegularExpression("^order "))
            .replaceInStrings("order ", "");
    }

    QStringList profiles;
};

// Killed right after each step of an order's life was committed, then started again: the order
// ends printed exactly once with both its copies, on a serial printer and on a spooler queue.
TEST_F(LedgerEndToEnd, KilledAfterEachStepTheOrderPrintsOnceWithItsCopies) {
    PrivateCups cups(TestUtil::makeTempDir("ledger-cups"));
    const bool spooler = cups.start();
    if (!spooler)
        std::fprintf(stderr, "no private cupsd here, the spooler rows are left out: %s\n",
                     qPrintable(cups.why()));
    const struct {
        bool spooler;
        const char* step;
    } rows[] = {
        // A serial printer has no spooler job.
        {false, "announced"}, {false, "fetched"}, {false, "waiting"},  {false, "handed"},
        {false, "copy"},      {false, "printed"}, {true, "announced"}, {true, "fetched"},
        {true, "waiting"},    {true, "handed"},   {true, "job"},       {true, "copy"},
        {true, "printed"},
    };
    for (const auto& row : rows) {
        if (row.spooler && !spooler)
            continue;
        const QString route = row.spooler ? "spooler" : "serial";
        SCOPED_TRACE((route + " " + row.step).toStdString());
        const QString name = "ledger-kill-" + route + "-" + row.step;
        // Each spooler row its own queue, capturing to a file of its own.
        const QString queue = "Kill_" + QString(row.step);
        const QString capture = cups.dir() + "/out/" + queue + ".bin";
        if (row.spooler) {
            ASSERT_TRUE(cups.addQueue(queue, "capture:" + capture));
        }
        const QString printerName = row.spooler ? queue : printer.device();
        const qsizetype from = printer.bytes().size();
        const auto output = [&] {
            return row.spooler ? TestUtil::readFile(capture) : printer.bytes().mid(from);
        };

        // Serial rows at ten times the pace (the retries' pauses); a spooler row at the real
        // one, where the first job is asked after the second copy went out.
        const int scale = row.spooler ? 1 : 10;
        const NotifierOptions options{
            .printCnt = 1, .timeScale = scale, .killAfter = row.step, .printer = printerName};
        ASSERT_NO_FATAL_FAILURE(startNotifier(name, options));
        keepFor(name);
        // "waiting": every fetch fails, so the order waits for a retry.
        const bool retry = QString(row.step) == "waiting";
        if (retry) {
            ASSERT_TRUE(service.setFault(DevService::Status, 500, "order"));
        }
        ASSERT_EQ(service.push(kShopId, TestUtil::orderEvent(kToken)), 1);
        ASSERT_EQ(notifier->waitForSignal(30000), SIGKILL)
            << "not killed after the step: " << notifier->endText().toStdString();
        if (retry) {
            ASSERT_TRUE(service.clearFaults());
        }

        ASSERT_NO_FATAL_FAILURE(restart(name, {.printCnt = 1, .timeScale = scale}, printerName));
        ASSERT_TRUE(TestUtil::waitFor([&] { return output().size() >= 2 * receipt.size(); }, 30000))
            << output().size() << " bytes printed; " << notifier->errorLog().toStdString();
        // Printed once the spooler says its job is done; a serial copy at once.
        std::optional<TOrderLedger::Record> r;
        ASSERT_TRUE(TestUtil::waitFor(
            [&] {
                r = record(kToken);
                return r && r->state == TOrderLedger::State::Printed;
            },
            20000))
            << (r ? TOrderLedger::StateName(r->state).toStdString() : "no record");
        EXPECT_EQ(r->copies, 2);
        EXPECT_EQ(r->done, 2);
        // A copy more would have come by now: the retry or the next copy follow at once.
        TestUtil::waitFor([] { return false; }, 700);
        EXPECT_EQ(output(), receipt.repeated(2));
        EXPECT_EQ(notifier->terminate(), 0);
        // The failed fetches are reported; nothing else is.
        if (!retry) {
            EXPECT_TRUE(service.reports().isEmpty());
        }
    }
}

// Receipts held for paper survive a kill and an end: three orders paid 45 minutes ago (beyond
// the catch-up window), the program killed, started, ended, started again; once the paper is
// back each prints once, in the order they came. The same where receipts print once an order is
// in work.
TEST_F(LedgerEndToEnd, HeldReceiptsPrintOnceInOrderAfterAKillAndAnEnd) {
    StatusPrinter paper;
    ASSERT_TRUE(paper.ok());
    const struct {
        int printTime;
        const char* status;
    } rows[] = {{0, "ORDER"}, {1, "WORKING"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.printTime);
        const QString name = QStringLiteral("ledger-held-%1").arg(row.printTime);
        QStringList tokens;
        for (int i = 1; i <= 3; ++i) {
            tokens << QStringLiteral("held-%1-%2").arg(row.printTime).arg(i);
            ASSERT_TRUE(service.newOrder(tokens.last(), kToken, 45));
            ASSERT_TRUE(service.setOrderStatus(tokens.last(), row.status));
        }
        paper.setState({.paperEnd = true});
        // Held receipts ask the printer every 2 s, here every 0.2 s.
        const NotifierOptions options{
            .timeScale = 10, .printTime = row.printTime, .printer = paper.slavePath()};
        ASSERT_NO_FATAL_FAILURE(startNotifier(name, options));
        keepFor(name);
        for (const QString& t : std::as_const(tokens))
            ASSERT_EQ(service.push(kShopId, TestUtil::orderEvent(t, row.status)), 1);
        // Each event's counters are asked at once while the receipts are held.
        ASSERT_TRUE(TestUtil::waitFor(
            [&] { return gqlCalls(service).filter(QRegularExpression("^count ")).size() >= 6; },
            20000));
        notifier->killHard();

        const QString resumed = "Ledger : 3 unfinished order(s) resumed";
        ASSERT_NO_FATAL_FAILURE(restart(name, options));
        ASSERT_TRUE(TestUtil::waitFor([&] { return notifier->errorLog().count(resumed) == 1; }))
            << notifier->errorLog().toStdString();
        EXPECT_EQ(notifier->terminate(), 0);
        ASSERT_NO_FATAL_FAILURE(restart(name, options));
        ASSERT_TRUE(TestUtil::waitFor([&] { return notifier->errorLog().count(resumed) == 2; }))
            << notifier->errorLog().toStdString();
        EXPECT_TRUE(paper.take().isEmpty()) << "printed while the paper was out";
        EXPECT_TRUE(fetched().isEmpty());

        paper.setState({});
        QByteArray out;
        ASSERT_TRUE(TestUtil::waitFor(
            [&] {
                out += paper.take(1 << 20, 0);
                return out.count(kReceiptEnd) >= 3;
            },
            30000));
        TestUtil::waitFor([] { return false; }, 1500);
        out += paper.take(1 << 20, 0);
        EXPECT_EQ(out.count(kReceiptEnd), 3);
        // Fetched one at a time, each before its receipt: the receipts came in this order.
        EXPECT_EQ(fetched(), tokens);
        for (const QString& t : std::as_const(tokens)) {
            ASSERT_TRUE(service.setOrderStatus(t, "DONE"));
        }
        EXPECT_EQ(notifier->terminate(), 0);
        for (const QString& t : std::as_const(tokens)) {
            const std::optional<TOrderLedger::Record> r = record(t, row.status);
            ASSERT_TRUE(r) << t.toStdString();
            EXPECT_EQ(r->state, TOrderLedger::State::Printed) << t.toStdString();
        }
    }
}

// A data folder that takes no writes, full or read-only: ten orders print, the program is
// killed and started again on the same folder, then ended and started where the folder takes
// writes again. The orders' events come again each time; none prints a second time.
TEST_F(LedgerEndToEnd, ARefusingDataFolderPrintsEachOrderOnceAcrossRestarts) {
    if (!canMount())
        GTEST_SKIP() << "a private mount namespace is needed (run as root)";
    constexpr int kOrders = 10;
    const struct {
        const char* name;
        bool full;
    } rows[] = {{"full", true}, {"read-only", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QStringLiteral("ledger-disk-") + row.name;
        const QString prefix = QStringLiteral("disk-%1-").arg(row.name);
        ASSERT_TRUE(service.copyOrders(kToken, prefix, kOrders));
        const NotifierOptions refusing{
            .timeScale = 10, .fullDisk = row.full, .readOnlyDisk = !row.full};
        ASSERT_NO_FATAL_FAILURE(startNotifier(name, refusing));
        keepFor(name);
        const QString spare = notifier->runtimeDir() + "/" + spareName();
        const auto pushAll = [&] {
            for (int n = 1; n <= kOrders; ++n)
                ASSERT_EQ(service.push(kShopId, TestUtil::orderEvent(prefix + QString::number(n))),
                          1);
        };
        const qsizetype from = printer.bytes().size();
        ASSERT_NO_FATAL_FAILURE(pushAll());
        const Receipts first = printed(from, kOrders);
        QList<int> all;
        for (int n = 1; n <= kOrders; ++n)
            all << n;
        EXPECT_EQ(first.numbers, all);
        EXPECT_FALSE(first.foreign || first.partial);
        EXPECT_TRUE(QFileInfo::exists(spare)) << "the records went nowhere";

        // Killed, and started on the same refusing folder: the spare still tells what printed.
        notifier->killHard();
        const qsizetype again = printer.bytes().size();
        ASSERT_TRUE(service.clearRecords());
        // Every event sent again is heard (its counters asked), and none prints or is fetched.
        const auto sentAgainPrintsNothing = [&](const char* when) {
            ASSERT_NO_FATAL_FAILURE(pushAll());
            ASSERT_TRUE(TestUtil::waitFor(
                [&] {
                    return gqlCalls(service).filter(QRegularExpression("^count ")).size() >=
                           2 * kOrders;
                },
                30000));
            TestUtil::waitFor([] { return false; }, 1500);
            EXPECT_EQ(printer.bytes().size(), again) << "printed again " << when;
            EXPECT_TRUE(fetched().isEmpty());
            EXPECT_EQ(notifier->terminate(), 0);
        };
        ASSERT_NO_FATAL_FAILURE(restart(name, refusing));
        sentAgainPrintsNothing("after the kill");

        // Where the folder takes writes: the spare is merged back, and still nothing prints.
        ASSERT_TRUE(service.clearRecords());
        ASSERT_NO_FATAL_FAILURE(restart(name, {.timeScale = 10}));
        sentAgainPrintsNothing("where the folder took writes");
        EXPECT_FALSE(QFileInfo::exists(spare)) << "the spare was not merged back";
        for (int n = 1; n <= kOrders; ++n) {
            const std::optional<TOrderLedger::Record> r = record(prefix + QString::number(n));
            ASSERT_TRUE(r) << n;
            EXPECT_EQ(r->state, TOrderLedger::State::Printed) << n;
        }
    }
}

// The order socket refused for five minutes while HTTPS answers (timers ten times faster):
// orders placed meanwhile print within 90 s each through the waiting-orders list, and once only
// when the socket is back and their events come.
TEST_F(LedgerEndToEnd, OrdersPrintWhileTheSocketIsRefusedAndOnceWhenItIsBack) {
    constexpr int kScale = 10;
    constexpr int kOutageMs = 5 * 60 * 1000 / kScale;
    constexpr int kWithinMs = 90 * 1000 / kScale;
    ASSERT_NO_FATAL_FAILURE(startNotifier("ledger-refused", {.timeScale = kScale}));
    ASSERT_TRUE(service.refuseSockets(true));
    ASSERT_EQ(service.dropSockets(kShopId), 1);
    QElapsedTimer outage;
    outage.start();
    const auto receipts = [&] { return int(printer.bytes().count(kReceiptEnd)); };
    QStringList tokens;
    // Three orders spread over the outage, the first at once.
    for (int i = 0; i < 3; ++i) {
        TestUtil::waitFor([&] { return outage.elapsed() >= i * kOutageMs / 3; }, kOutageMs);
        tokens << QStringLiteral("refused-%1").arg(i + 1);
        ASSERT_TRUE(service.newOrder(tokens.last(), kToken, 0));
        QElapsedTimer placed;
        placed.start();
        ASSERT_TRUE(TestUtil::waitFor([&] { return receipts() == i + 1; }, 3 * kWithinMs))
            << tokens.last().toStdString() << " did not print";
        EXPECT_LE(placed.elapsed(), kWithinMs) << tokens.last().toStdString();
        EXPECT_EQ(service.openSockets(kShopId), 0) << "the socket was not refused";
    }
    TestUtil::waitFor([&] { return outage.elapsed() >= kOutageMs; }, kOutageMs);
    EXPECT_EQ(receipts(), 3);
    EXPECT_EQ(fetched(), tokens);

    // The socket back: the catch-up after the connect and the orders' events print nothing.
    ASSERT_TRUE(service.refuseSockets(false));
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 40000))
        << "the socket did not come back";
    ASSERT_TRUE(TestUtil::waitFor([&] { return gqlCalls(service).contains("orderList ORDER,PAY"); },
                                  20000));
    ASSERT_TRUE(service.clearRecords());
    for (const QString& t : std::as_const(tokens))
        ASSERT_EQ(service.push(kShopId, TestUtil::orderEvent(t)), 1);
    ASSERT_TRUE(TestUtil::waitFor(
        [&] { return gqlCalls(service).filter(QRegularExpression("^count ")).size() >= 6; },
        20000));
    TestUtil::waitFor([] { return false; }, 1500);
    EXPECT_EQ(receipts(), 3);
    EXPECT_TRUE(fetched().isEmpty());
    EXPECT_TRUE(notifier->running());
}
} // namespace
