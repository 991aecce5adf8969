// The notifier program itself, signed in by its stored automatic sign-in, against the
// development service over TLS, printing on a serial printer that is a pseudo-terminal.
#include "NotifierSuite.h"
#include "common/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {
const QString kShopId = kE2eShopId;
const QString kOrderToken = kE2eOrderToken;

QByteArray event(const QString& token, const QString& status = QStringLiteral("ORDER"),
                 const QString& type = QString()) {
    return TestUtil::orderEvent(token, status, type);
}

using EndToEnd = NotifierSuite;

// The start shows the sign-in window, which signs in by itself through the service; the plain
// credentials of the older file are sealed and the file is the user's alone.
TEST_F(EndToEnd, AutomaticSignInThroughTheWindowSealsTheStoredCredentials) {
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-signin")));
    const QString path = notifier->settingIni();
    const QByteArray file = TestUtil::readFile(path);
    EXPECT_FALSE(file.contains("fake-auth-1001") ||
                 file.contains(("=" + TestUtil::kSignInCode).toUtf8()));
    for (const char* key : {"LoginSmsPw", "AuthCode"}) {
        const QRegularExpression line(QStringLiteral("(?m)^%1=(.*)$").arg(key));
        EXPECT_TRUE(line.match(QString::fromUtf8(file)).captured(1).startsWith("enc1:")) << key;
    }
    EXPECT_TRUE(file.contains("AuthCodeSub=\n")); // the owner's sign-in wrote it empty
    EXPECT_EQ(QFile::permissions(path),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(EndToEnd, OrderEventPrintsTheToolsReceiptInEveryCopy) {
    const struct {
        int printCnt;
        int copies;
    } cases[] = {{0, 1}, {2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printCnt);
        ASSERT_NO_FATAL_FAILURE(
            startNotifier(QStringLiteral("e2e-copies-%1").arg(c.printCnt), {c.printCnt}));
        const qsizetype before = printer.bytes().size();
        ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
        printed(before, c.copies);
        // Byte for byte what the tool makes, once per copy, and nothing else.
        EXPECT_EQ(printer.bytes().mid(before), receipt.repeated(c.copies));
        // The receipt goes out first; the counters follow it.
        ASSERT_TRUE(TestUtil::waitFor([&] { return eventCalls(service).size() >= 3; }));
        EXPECT_EQ(eventCalls(service), QStringList({"order " + kOrderToken,
                                                    "count ORDER,PAY,WORKING", "count ORDER,PAY"}));
        EXPECT_TRUE(notifier->running());
        notifier.reset();
        ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 0; }));
    }
    EXPECT_TRUE(service.reports().isEmpty());
}

// Events faster than the program can fetch and print them: each printable order prints its
// copies exactly once, and the program goes on answering afterwards. The pause after each
// copy is shortened (BRIVANTA_TIME_SCALE) to keep the run short; nothing else changes.
TEST_F(EndToEnd, BurstOfEventsPrintsEveryOrderExactlyItsCopies) {
    const struct {
        int events;
        int printCnt;
    } cases[] = {{500, 0}, {60, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        const int copies = c.printCnt + 1;
        const QString prefix = QStringLiteral("burst%1-").arg(c.events);
        ASSERT_TRUE(service.copyOrders(kOrderToken, prefix, c.events));
        ASSERT_NO_FATAL_FAILURE(
            startNotifier(QStringLiteral("e2e-burst-%1").arg(c.events), {c.printCnt, 10}));
        const qsizetype before = printer.bytes().size();

        QElapsedTimer pushing;
        pushing.start();
        for (int n = 1; n <= c.events; ++n)
            ASSERT_EQ(service.push(kShopId, event(prefix + QString::number(n))), 1);
        RecordProperty(QStringLiteral("push_ms_%1").arg(c.events).toStdString(),
                       int(pushing.elapsed()));

        const Receipts got = printed(before, c.events * copies);
        ASSERT_TRUE(notifier->running())
            << "the notifier ended during the burst: " << notifier->endText().toStdString();
        EXPECT_FALSE(got.foreign) << "bytes on the printer that are no whole receipt";
        EXPECT_FALSE(got.partial);
        std::map<int, int> times;
        for (int n : got.numbers)
            ++times[n];
        int wrong = 0;
        for (int n = 1; n <= c.events; ++n)
            if (times[n] != copies && ++wrong <= 5)
                ADD_FAILURE() << "order " << n << " printed " << times[n] << " times";
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(got.numbers.size(), c.events * copies);

        // Each order fetched once: no retries, no order lost before its fetch. The last
        // event's counters follow its receipt.
        ASSERT_TRUE(TestUtil::waitFor([&] {
            return gqlCalls(service).filter(QRegularExpression("^count ")).size() >= 2 * c.events;
        }));
        const QStringList calls = gqlCalls(service);
        EXPECT_EQ(calls.filter(QRegularExpression("^order ")).size(), c.events);
        EXPECT_EQ(calls.filter(QRegularExpression("^count ")).size(), 2 * c.events);

        // Still answering: a later event prints its copies.
        const qsizetype after = printer.bytes().size();
        ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
        printed(after, copies);
        EXPECT_EQ(printer.bytes().mid(after), receipt.repeated(copies));
        EXPECT_TRUE(notifier->running());
        notifier.reset();
        ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 0; }));
        ASSERT_TRUE(service.clearRecords());
    }
    EXPECT_TRUE(service.reports().isEmpty());
}
// The data folder on a full file system: the error log cannot be written, yet the program signs
// in at start and prints.
TEST_F(EndToEnd, FullDiskStillSignsInAndPrints) {
    if (!canMount())
        GTEST_SKIP() << "a private mount namespace is needed (run as root)";
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-full"), {0, 1, true}));
    const qsizetype before = printer.bytes().size();
    ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
    printed(before, 1);
    EXPECT_EQ(printer.bytes().mid(before), receipt);
    EXPECT_TRUE(notifier->running());

    // Started again where the disk has room: what printed on the full one does not print again.
    EXPECT_EQ(notifier->terminate(), 0);
    notifier->keepProfile();
    notifier.reset();
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-full"), {0, 1, false, false, true}));
    const qsizetype again = printer.bytes().size();
    ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
    // The event's two counters; no fetch follows.
    ASSERT_TRUE(TestUtil::waitFor([&] { return gqlCalls(service).size() >= 2; }, 20000));
    TestUtil::waitFor([] { return false; }, 1500);
    EXPECT_EQ(printer.bytes().size(), again);
    notifier.reset();
    QDir(QDir::tempPath() + "/e2e-full").removeRecursively();
}

// With the trace on, an answer of 10 MB is traced cut with its length, and the program still
// ends at once when the session ends it.
TEST_F(EndToEnd, TracingAHugeAnswerKeepsTheProgramResponsive) {
    const QString trace = TestUtil::binary("src/app/debug.txt");
    QFile::remove(trace);
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-huge"), {0, 1, false, true}));
    ASSERT_TRUE(service.setFault(DevService::Padded, 10000000, "order"));
    const qsizetype before = printer.bytes().size();
    ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
    printed(before, 1);
    EXPECT_EQ(printer.bytes().mid(before), receipt);
    EXPECT_EQ(notifier->terminate(5000), 0) << "not ended within 5 s of SIGTERM";
    const QString traced = QString::fromUtf8(TestUtil::readFile(trace));
    QFile::remove(trace);
    EXPECT_TRUE(
        traced.contains(QRegularExpression("HTTPS_POST respon : .*… \\(1000\\d{4} bytes\\)")));
    EXPECT_LT(traced.size(), 1000000);
}

// The trace of a sign-in and an order holds neither the shop's phone number, nor its access
// code, nor its SMS code, nor the customer's phone number.
TEST_F(EndToEnd, TraceOfASignInAndAnOrderHoldsNoSecretOrPhoneNumber) {
    const QString trace = TestUtil::binary("src/app/debug.txt");
    QFile::remove(trace);
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-tracesecrets"), {0, 1, false, true}));
    const qsizetype before = printer.bytes().size();
    ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
    printed(before, 1);
    EXPECT_EQ(notifier->terminate(), 0);
    const QString traced = QString::fromUtf8(TestUtil::readFile(trace));
    QFile::remove(trace);
    ASSERT_TRUE(traced.contains("AuthSmsLogin : ")) << "no sign-in in the trace";
    ASSERT_TRUE(traced.contains("HTTPS_POST respon : ")) << "no answer in the trace";
    for (const QString& secret :
         {QStringLiteral("010-1234-5678"), QStringLiteral("01012345678"),
          QStringLiteral("fake-auth-1001"), "\"auth\":\"" + TestUtil::kSignInCode})
        EXPECT_FALSE(traced.contains(secret))
            << secret.toStdString()
            << " in: " << traced.split('\n').filter(secret).join('\n').left(2000).toStdString();
}

// Ended while an order fetch waits for its answer: the exchange fails, nothing is retried and
// nothing is reported.
TEST_F(EndToEnd, TerminatedDuringAFetchFailsItWithoutRetryOrReport) {
    const QString trace = TestUtil::binary("src/app/debug.txt");
    QFile::remove(trace);
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-term"), {0, 1, false, true}));
    ASSERT_TRUE(service.setFault(DevService::Slow, 20000, "order"));
    ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
    ASSERT_TRUE(TestUtil::waitFor([&] { return gqlCalls(service).size() == 3; }, 20000));
    EXPECT_EQ(notifier->terminate(), 0);
    service.clearFaults();

    EXPECT_EQ(gqlCalls(service).filter(QRegularExpression("^order ")).size(), 1);
    EXPECT_TRUE(notifier->errorLog().contains("HTTPS_POST err : "));
    const QString traced = QString::fromUtf8(TestUtil::readFile(trace));
    QFile::remove(trace);
    EXPECT_TRUE(traced.contains("HTTPS_POST err : "));
    EXPECT_FALSE(traced.contains("SocketClientMsg retry"));
    TestUtil::waitFor([] { return false; }, 500);
    EXPECT_TRUE(service.reports().isEmpty());
    EXPECT_TRUE(printer.bytes().isEmpty());
}

// An order event sent in fragments prints once; a message beyond the limit closes the
// connection as too big, and the notifier comes back.
TEST_F(EndToEnd, FragmentedEventsPrintOnceAndOversizedOnesReconnect) {
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-split"), {0, 10}));
    for (int parts : {2, 5}) {
        SCOPED_TRACE(parts);
        ASSERT_TRUE(service.clearRecords());
        const qsizetype before = printer.bytes().size();
        // The service's reprint of one order, so each prints.
        ASSERT_EQ(service.pushSplit(kShopId, event(kOrderToken, "ORDER", "direct"), parts), 1);
        printed(before, 1);
        EXPECT_EQ(printer.bytes().mid(before), receipt);
        ASSERT_TRUE(TestUtil::waitFor([&] { return eventCalls(service).size() >= 3; }));
        EXPECT_EQ(eventCalls(service), QStringList({"order " + kOrderToken,
                                                    "count ORDER,PAY,WORKING", "count ORDER,PAY"}));
    }

    ASSERT_TRUE(service.clearRecords());
    const int accepted = service.acceptedSockets(kShopId);
    ASSERT_EQ(service.pushBig(kShopId, 2 * 1024 * 1024), 1);
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.clientCloseCodes().contains(1009); }));
    ASSERT_TRUE(TestUtil::waitFor(
        [&] {
            return service.acceptedSockets(kShopId) > accepted && service.openSockets(kShopId) == 1;
        },
        30000))
        << "no reconnect after the oversized message";
    const qsizetype before = printer.bytes().size();
    ASSERT_EQ(service.push(kShopId, event(kOrderToken, "ORDER", "direct")), 1);
    printed(before, 1);
    EXPECT_EQ(printer.bytes().mid(before), receipt);
    EXPECT_TRUE(service.reports().isEmpty());
}

// A flood of the same broken frame: every one in the error log, one report sent.
TEST_F(EndToEnd, IdenticalFailuresSendOneReportAMinute) {
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-junk")));
    constexpr int kFrames = 300;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(service.push(kShopId, "{junk"), 1);
    // Each frame's two counters run before it is read.
    ASSERT_TRUE(TestUtil::waitFor([&] { return gqlCalls(service).size() >= 2 * kFrames; }, 120000));
    ASSERT_TRUE(TestUtil::waitFor([&] { return !service.reports().isEmpty(); }));
    TestUtil::waitFor([] { return false; }, 1000);
    EXPECT_EQ(service.reports().size(), 1);
    EXPECT_EQ(notifier->errorLog().count("not sent, the same as one sent within the minute"),
              kFrames - 1);
    EXPECT_TRUE(notifier->running());
}
// Orders placed while the program was not running, or while its socket was refused, print once
// after the start or the reconnect; an order older than the catch-up window does not.
TEST_F(EndToEnd, OrdersPlacedWhileOfflinePrintOnceAfterStartAndReconnect) {
    ASSERT_TRUE(service.newOrder("offline-1", kOrderToken, 3));
    ASSERT_TRUE(service.newOrder("offline-2", kOrderToken, 1));
    ASSERT_TRUE(service.newOrder("offline-old", kOrderToken, 90));
    // Each caught-up order fetched once, and one receipt each.
    const auto fetched = [&] { return gqlCalls(service).filter(QRegularExpression("^order ")); };
    const auto receipts = [&] { return int(printer.bytes().count("\n\n\n\n\n\x1bi")); };
    notifier = std::make_unique<Notifier>("e2e-offline", service, printer.device(),
                                          NotifierOptions{0, 10});
    ASSERT_TRUE(TestUtil::waitFor([&] { return receipts() >= 2; }, 30000));
    TestUtil::waitFor([] { return false; }, 1000);
    EXPECT_EQ(fetched(), QStringList({"order offline-1", "order offline-2"}));
    EXPECT_EQ(receipts(), 2);

    ASSERT_TRUE(service.refuseSockets(true));
    ASSERT_EQ(service.dropSockets(kShopId), 1);
    ASSERT_TRUE(service.newOrder("offline-3", kOrderToken, 0));
    TestUtil::waitFor([] { return false; }, 1000);
    ASSERT_TRUE(service.refuseSockets(false));
    ASSERT_TRUE(TestUtil::waitFor([&] { return receipts() >= 3; }, 30000));
    TestUtil::waitFor([] { return false; }, 1000);
    EXPECT_EQ(fetched(), QStringList({"order offline-1", "order offline-2", "order offline-3"}));
    EXPECT_EQ(receipts(), 3);
    // The refusal the attempts met (the first comes 1-60 s after the drop, here ten times faster)
    // is an answer the program expects: nothing is reported.
    EXPECT_TRUE(service.reports().isEmpty())
        << QJsonDocument(service.reports()).toJson().toStdString();
}
// A shop computer that starts before the service can be reached signs in by itself once it can,
// within one retry interval (30 s, here at ten times the speed).
TEST_F(EndToEnd, StartBeforeTheServiceAnswersSignsInWhenItDoes) {
    // The order socket's host hangs up, as one still starting; a refusal would be said instead.
    ASSERT_TRUE(service.hangUpSockets(true));
    notifier =
        std::make_unique<Notifier>("e2e-boot", service, printer.device(), NotifierOptions{0, 10});
    ASSERT_TRUE(TestUtil::waitFor([&] {
        return service.acceptedSockets(kShopId) >= 0 &&
               gqlCalls(service).contains("shop " + kShopId);
    }));
    TestUtil::waitFor([] { return false; }, 1500);
    EXPECT_EQ(service.openSockets(kShopId), 0);
    ASSERT_TRUE(service.hangUpSockets(false));
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 10000));
    EXPECT_LT(since.elapsed(), 3000 + 1500);
    EXPECT_TRUE(notifier->running());
    const qsizetype before = printer.bytes().size();
    ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
    printed(before, 1);
    EXPECT_EQ(printer.bytes().mid(before), receipt);
}
// Killed in the middle of a burst and started again: no receipt comes out twice, and every order
// the service still lists as waiting is printed.
TEST_F(EndToEnd, KilledMidBurstAndRestartedPrintsEachOrderOnce) {
    constexpr int kOrders = 50;
    QStringList tokens;
    for (int i = 1; i <= kOrders; ++i) {
        tokens << QString("burst-kill-%1").arg(i);
        ASSERT_TRUE(service.newOrder(tokens.last(), kOrderToken, 1));
    }
    const QByteArray end("\n\n\n\n\n\x1bi");
    const auto receipts = [&] { return int(printer.bytes().count(end)); };
    // Signed in with nothing waiting to catch up: the orders are taken as done first.
    for (const QString& t : std::as_const(tokens))
        ASSERT_TRUE(service.setOrderStatus(t, "WORKING"));
    ASSERT_NO_FATAL_FAILURE(startNotifier("e2e-kill", {0, 10}));
    for (const QString& t : std::as_const(tokens))
        ASSERT_TRUE(service.setOrderStatus(t, "ORDER"));
    // Slow fetches, so the kill surely falls inside the burst.
    ASSERT_TRUE(service.setFault(DevService::Slow, 150, "order"));
    for (const QString& t : std::as_const(tokens))
        ASSERT_EQ(service.push(kShopId, event(t)), 1);
    ASSERT_TRUE(TestUtil::waitFor([&] { return receipts() >= kOrders / 3; }, 30000));
    notifier->killHard();
    notifier->keepProfile();
    notifier.reset();
    ASSERT_LT(receipts(), kOrders) << "the burst ended before the kill";
    ASSERT_TRUE(service.clearFaults());

    // Started again: the catch-up prints what is missing, and nothing twice.
    notifier = std::make_unique<Notifier>("e2e-kill", service, printer.device(),
                                          NotifierOptions{0, 10, false, false, true});
    ASSERT_TRUE(TestUtil::waitFor([&] { return receipts() >= kOrders; }, 30000));
    TestUtil::waitFor([] { return false; }, 1500);
    // Each receipt is its order's; the same bytes twice would be the same order printed twice.
    QMap<QByteArray, int> seen;
    const QByteArray all = printer.bytes();
    qsizetype from = 0;
    for (qsizetype at = all.indexOf(end); at >= 0; at = all.indexOf(end, from)) {
        ++seen[all.mid(from, at - from)];
        from = at + end.size();
    }
    EXPECT_EQ(receipts(), kOrders);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "a receipt printed twice";
    notifier.reset();
    QDir(QDir::tempPath() + "/e2e-kill").removeRecursively();
}
} // namespace
