// The order socket at sign-in, its checks and reconnects against the development service.
// Timer intervals run a hundred times faster through the test clock; the rules are unchanged.
#include "ControllerSuite.h"
#include "api/Urls.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "dm/TScWSClient.h"
#include "dm/UpgradeProbe.h"
#include "exc/ExceptionCapture.h"
#include "platform/INetworkWatch.h"
#include "platform/TlsConfig.h"
#include "support/uDebugWin.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>

using TestUtil::waitFor;

namespace {
const QString kRetrying = "인터넷 연결이 불안정하여 재연결을 시도합니다.";
const QString kReconnected = "재연결에 성공했습니다.";

class Socket : public ControllerSuite {
protected:
    void SetUp() override {
        service->refuseSockets(false);
        service->admit(0);
        service->answerPings(true);
        service->setCertificate(DevService::NormalCertificate);
        service->dropSockets();
        makeController("[SET]\nShopId=shop-1001\nAuthCode=fake-auth-1001\nIconTop=0\n");
        QObject::connect(fm.get(), &Tfm_orderFake::balloonShown,
                         [this](const QString& text) { balloons << text; });
    }

    void signIn() {
        fm->LoginForm_OKLogin();
        ASSERT_EQ(dm->ScWSClient->State(), sOpen);
        ASSERT_TRUE(fm->Timer_conn->isActive());
    }

    FakeClock clock{100};
    FakeMessageBox boxes;
    FakeSoundPlayer sounds;
    QStringList balloons;
};
} // namespace

TEST_F(Socket, DroppedConnectionComesBackOnTheSchedule) {
    signIn();
    EXPECT_EQ(fm->ConnInterval(), 30000);
    service->clearRecords();
    ASSERT_EQ(service->dropSockets("shop-1001"), 1);

    ASSERT_TRUE(waitFor([&] { return balloons.contains(kReconnected); }));
    EXPECT_EQ(balloons, (QStringList{kRetrying, kReconnected}));
    EXPECT_EQ(dm->ScWSClient->State(), sOpen);
    EXPECT_EQ(fm->ConnInterval(), 5000);
    EXPECT_EQ(fm->Timer_conn->interval(), 50);
    EXPECT_EQ(service->openSockets("shop-1001"), 1);
    EXPECT_TRUE(traced("Timer_connTimer... 재접속 시작 interval 1 : 30000"));
    EXPECT_EQ(traces("Timer_connTimer... 재접속 시작 interval 2 : 60000 (next check in ").size(),
              1);
    // The first attempt after the drop came after a random 1-60 s.
    const QStringList first = traces("SocketDropped : first attempt in ");
    ASSERT_EQ(first.size(), 1);
    const int firstWait = first[0].section(' ', 5, 5).toInt();
    EXPECT_GE(firstWait, 1000);
    EXPECT_LE(firstWait, 60000);
    EXPECT_TRUE(traced("SocketConnectFinish Timer_connTimer... sOpen"));
    EXPECT_EQ(traces("... StartThread : SocketConn_").size(), 1);
    // Open before and open again: nothing changed that the error log needs.
    EXPECT_FALSE(errorLog().contains("OrderSocket : "));
    // The count is refreshed after the reconnect.
    EXPECT_EQ(requestsFor("count"), 1);

    // An open connection makes the checks silent.
    TDebugWindow::Clear();
    fm->Timer_connTimer();
    EXPECT_TRUE(traces("Timer_connTimer").isEmpty());
}

TEST_F(Socket, FailedAttemptsLengthenTheCheckThenSucceed) {
    signIn();
    ASSERT_TRUE(service->refuseSockets(true));
    service->dropSockets();
    // Three failed attempts: the checks come 60 s, 90 s and 120 s apart.
    ASSERT_TRUE(
        waitFor([&] { return traces("SocketConnectFinish Timer_connTimer... s").size() >= 3; }));
    ASSERT_TRUE(service->refuseSockets(false));
    ASSERT_TRUE(waitFor([&] { return balloons.contains(kReconnected); }, 20000));
    const QStringList grown = traces("Timer_connTimer... 재접속 시작 interval 2 : ");
    ASSERT_GE(grown.size(), 4);
    // The schedule grows a step per attempt; each wait is drawn in its lower half to all of it.
    const int scheduled[] = {60000, 90000, 120000, 150000};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(grown[i].toStdString());
        const QStringList parts = grown[i].split(' ');
        EXPECT_EQ(parts.value(6).toInt(), scheduled[i]);
        const int wait = parts.value(10).toInt();
        EXPECT_GE(wait, scheduled[i] / 2);
        EXPECT_LE(wait, scheduled[i]);
    }
    EXPECT_TRUE(traced("SocketConnectFinish Timer_connTimer... sClosed"));
    EXPECT_FALSE(traces("SocketConnect err : ").isEmpty());
    EXPECT_EQ(fm->ConnInterval(), 5000);
}

TEST_F(Socket, ChecksDuringAnAttemptStartNothingAndTheIntervalStopsGrowing) {
    signIn();
    fm->Timer_conn->stop();
    fm->btn_closeClick();
    ASSERT_TRUE(waitFor([&] { return dm->ScWSClient->State() != sOpen; }));
    const int accepted = service->acceptedSockets();

    // No event runs between the checks: the first starts an attempt, the others find it running.
    for (int i = 0; i < 12; ++i)
        fm->Timer_connTimer();
    EXPECT_EQ(traces("SocketConnectRun exit").size(), 11);
    EXPECT_EQ(traces("... StartThread : ").size(), 1);
    EXPECT_EQ(fm->ConnInterval(), Tfm_orderFake::kConnIntervalMax);
    EXPECT_TRUE(
        traces("Timer_connTimer... 재접속 시작 interval 2 : ")
            .last()
            .startsWith("Timer_connTimer... 재접속 시작 interval 2 : 300000 (next check in "));
    // The wait is drawn between half the schedule and all of it (300 s here, a hundred times
    // faster).
    EXPECT_GE(fm->Timer_conn->interval(), 1500);
    EXPECT_LE(fm->Timer_conn->interval(), 3000);

    ASSERT_TRUE(waitFor([&] { return balloons.contains(kReconnected); }));
    EXPECT_EQ(service->acceptedSockets(), accepted + 1);
    EXPECT_FALSE(fm->isThreadRun);
}

TEST_F(Socket, CertificateForAnotherHostIsRefusedAndRetriedLater) {
    signIn();
    ASSERT_TRUE(service->setCertificate(DevService::OtherHostCertificate));
    service->dropSockets();
    ASSERT_TRUE(waitFor([&] { return traced("SocketConnectFinish Timer_connTimer... sClosed"); }));
    EXPECT_FALSE(traces("SocketConnect err : ").isEmpty());
    EXPECT_EQ(service->openSockets(), 0);
    ASSERT_TRUE(service->setCertificate(DevService::NormalCertificate));
    ASSERT_TRUE(waitFor([&] { return balloons.contains(kReconnected); }, 20000));
    EXPECT_EQ(dm->ScWSClient->State(), sOpen);
}

// A line that stops answering pings without closing (a router's NAT table flushed) is replaced
// within 35 s: a ping every 15-25 s, 10 s for its pong, then the next attempt at once.
TEST_F(Socket, UnansweredHeartbeatDropsTheLineAndItIsReplacedWithin35s) {
    // Time runs 20 times faster here: 35 s are 1.75 s.
    clock.scale = 20;
    signIn();
    const int accepted = service->acceptedSockets();
    // Answered pings keep the line up.
    QTest::qWait(3000);
    EXPECT_EQ(dm->ScWSClient->State(), sOpen);
    EXPECT_EQ(service->acceptedSockets(), accepted);

    clock.intervals.clear();
    ASSERT_TRUE(service->answerPings(false));
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(waitFor([&] { return service->acceptedSockets() == accepted + 1; }, 10000));
    // 35 s at this speed, and the real time a connect takes on loopback.
    EXPECT_LE(silent.elapsed(), 35000 / 20 + 500);
    ASSERT_TRUE(waitFor([&] { return balloons.contains(kReconnected); }));
    EXPECT_TRUE(traced("SocketDropped : first attempt in 0 ms"));
    // 10 s for the pong that never came.
    EXPECT_TRUE(clock.intervals.contains(10000));
    ASSERT_TRUE(service->answerPings(true));
}

TEST_F(Socket, PingsAreDrawnBetween15And25s) {
    signIn();
    clock.intervals.clear();
    // Each ping sets the next one; a hundred times faster, twenty pings take a few seconds. On an
    // open line the other timers ask for 30 s and more.
    ASSERT_TRUE(waitFor([&] { return clock.intervals.count(10000) >= 20; }, 30000));
    QList<int> pings;
    for (int ms : std::as_const(clock.intervals))
        if (ms != 10000 && ms < 30000)
            pings << ms;
    ASSERT_GE(pings.size(), 19);
    const auto [low, high] = std::minmax_element(pings.begin(), pings.end());
    EXPECT_GE(*low, 15000);
    EXPECT_LE(*high, 25000);
    EXPECT_LT(*high - *low, 10001);
    EXPECT_GT(*high - *low, 2000) << "not drawn";
    EXPECT_EQ(dm->ScWSClient->State(), sOpen);
}

// Qt's web socket gives any HTTP answer to its upgrade as a refused connection, the status and
// headers kept to itself; the client asks the upgrade again on a line of its own to read them.
// When this Qt tells them apart by itself, the first expectation fails and the second look can go.
TEST_F(Socket, TheUpgradeAnswersStatusDecidesNotQtsErrorText) {
    const struct {
        int status;
        const char* retryAfter;
        bool unreachable;
        qint64 retryAfterMs;
    } cases[] = {
        {401, "", false, -1}, {403, "", false, -1}, {404, "", false, -1},
        {408, "", true, -1},  {425, "", true, -1},  {429, "5", true, 5000},
        {500, "", true, -1},  {502, "", true, -1},  {503, "30", true, 30000},
    };
    fm->SInfo.ShopId = "shop-1001";
    fm->SInfo.AuthCode = "fake-auth-1001";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(service->refuseSocketsWith(c.status, c.retryAfter));
        QWebSocket raw;
        raw.setSslConfiguration(TlsConfig::ServiceConfiguration());
        QList<QAbstractSocket::SocketError> errors;
        QObject::connect(&raw, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                         [&](QAbstractSocket::SocketError e) { errors << e; });
        raw.open(QUrl(fm->SocketUrl()));
        ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }));
        EXPECT_EQ(errors.first(), QAbstractSocket::ConnectionRefusedError);

        EXPECT_FALSE(dm->ScWSClient->Connect(fm->SocketUrl()));
        const TScWSClient::Outcome o = dm->ScWSClient->LastOutcome();
        EXPECT_EQ(o.httpStatus, c.status);
        EXPECT_EQ(o.unreachable, c.unreachable);
        EXPECT_EQ(o.retryAfterMs, c.retryAfterMs);
        EXPECT_FALSE(o.error.contains("fake-auth-1001"));
    }
    ASSERT_TRUE(service->refuseSockets(false));
    // Below HTTP: a port nobody listens on, a host that hangs up.
    EXPECT_FALSE(dm->ScWSClient->Connect("wss://" + deadHost() + "/ws/shop/shop-1001/x/"));
    EXPECT_TRUE(dm->ScWSClient->LastOutcome().unreachable);
    EXPECT_EQ(dm->ScWSClient->LastOutcome().httpStatus, 0);
    ASSERT_TRUE(service->hangUpSockets(true));
    EXPECT_FALSE(dm->ScWSClient->Connect(fm->SocketUrl()));
    EXPECT_TRUE(dm->ScWSClient->LastOutcome().unreachable);
    ASSERT_TRUE(service->hangUpSockets(false));
    // An open line after all that.
    EXPECT_TRUE(dm->ScWSClient->Connect(fm->SocketUrl()));
    EXPECT_TRUE(dm->ScWSClient->LastOutcome().ok);
}

// A refusal or an outage on a reconnect while signed in is expected: no box, no exception
// report, one error-log line for the change, and the next attempt where the service asked.
TEST_F(Socket, RefusalsOnAReconnectAreNotExceptions) {
    const struct {
        const char* name;
        int status;
        const char* retryAfter;
        const char* logLine;
    } cases[] = {
        {"upgrade 503", 503, "", "OrderSocket : unreachable, HTTP 503"},
        {"upgrade 429 with Retry-After 5", 429, "5", "OrderSocket : unreachable, HTTP 429"},
        {"gateway 502", 502, "", "OrderSocket : unreachable, HTTP 502"},
        {"upgrade 403", 403, "", "OrderSocket : refused, HTTP 403"},
        {"upgrade 401", 401, "", "OrderSocket : refused, HTTP 401"},
    };
    QStringList reports;
    ExceptionCapture::SetSender([&reports](const QString& text) { reports << text; });
    ExceptionCapture::Initialize([] { return QStringLiteral("shop-1001"); });
    // Whatever fails below, the hooks go before the list they write into.
    const auto unhook = qScopeGuard([] {
        ExceptionCapture::Finalize();
        ExceptionCapture::SetSender(nullptr);
    });
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDebugWindow::Clear();
        const QString logBefore = errorLog();
        ASSERT_TRUE(service->refuseSocketsWith(c.status, c.retryAfter));
        ASSERT_EQ(service->dropSockets("shop-1001"), 1);
        ASSERT_TRUE(waitFor(
            [&] { return traces("SocketConnectFinish Timer_connTimer... sClosed").size() >= 3; },
            20000));
        const QString logged = errorLog().mid(logBefore.size());
        EXPECT_EQ(logged.count("OrderSocket : "), 1) << logged.toStdString();
        EXPECT_TRUE(logged.contains(c.logLine)) << logged.toStdString();
        EXPECT_FALSE(logged.contains("Exception")) << logged.toStdString();
        if (QByteArray(c.retryAfter) == "5") {
            const QStringList waits = traces("SocketConnectFinish : Retry-After, next check in ");
            ASSERT_GE(waits.size(), 2);
            for (const QString& w : waits) {
                const int ms = w.section(' ', 6, 6).toInt();
                EXPECT_GE(ms, 5000) << w.toStdString();
                EXPECT_LE(ms, 6000) << w.toStdString();
            }
        } else {
            EXPECT_TRUE(traces("SocketConnectFinish : Retry-After").isEmpty());
        }
        ASSERT_TRUE(service->refuseSockets(false));
        // Back: the one line of that change.
        ASSERT_TRUE(
            waitFor([&] { return errorLog().mid(logBefore.size()).contains("OrderSocket : open"); },
                    20000));
        EXPECT_EQ(errorLog().mid(logBefore.size()).count("OrderSocket : "), 2);
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
}

// The development service's admission limit: those beyond it are told to come back one after
// another, and a shop that comes back when told is let in.
TEST_F(Socket, TheServicesAdmissionLimitSpreadsTheQueue) {
    const QStringList shops = {"shop-1001", "shop-1002", "shop-nullname"};
    const auto ask = [](const QString& shop) {
        TUpgradeProbe probe;
        QSignalSpy done(&probe, &TUpgradeProbe::finished);
        probe.Start(ShopSocketUrl(shop, shop == "shop-1001"   ? "fake-auth-1001"
                                        : shop == "shop-1002" ? "fake-auth-1002"
                                                              : "fake-auth-1003"));
        waitFor([&] { return done.count() > 0; });
        return probe.Outcome();
    };
    ASSERT_TRUE(service->admit(1));
    QList<int> statuses;
    QList<int> waits;
    for (const QString& shop : shops) {
        const TUpgradeProbe::Result r = ask(shop);
        statuses << r.httpStatus;
        waits << r.retryAfter.toInt();
    }
    EXPECT_EQ(statuses, (QList<int>{101, 503, 503}));
    // One place a second: the second shop's comes in a second, the third's in two.
    EXPECT_EQ(waits, (QList<int>{0, 1, 2}));
    // Early: told to wait again for its own place.
    EXPECT_EQ(ask(shops[2]).httpStatus, 503);
    QTest::qWait(1100);
    EXPECT_EQ(ask(shops[1]).httpStatus, 101);
    ASSERT_TRUE(service->admit(0));
}

TEST_F(Socket, SignInFailures) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        QStringList boxes;
    } cases[] = {
        {"socket refused",
         [] { service->refuseSockets(true); },
         {"로그인에 실패했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요."}},
        {"shop query with errors",
         [] { service->setFault(DevService::Errors, 0, "shop"); },
         {"로그인에 실패했습니다. 관리자 설정을 확인 후 다시 시도하세요."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        fm->isLogout = false;
        c.fault();
        fm->LoginForm_OKLogin();
        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_TRUE(fm->isLogout);
        EXPECT_FALSE(fm->Timer_conn->isActive());
        EXPECT_FALSE(fm->Timer_autotop->isActive());
        EXPECT_NE(dm->ScWSClient->State(), sOpen);
        service->clearFaults();
        service->refuseSockets(false);
    }
}

TEST_F(Socket, ConnectionsAreTracedWithoutTheAccessCode) {
    signIn();
    ASSERT_TRUE(service->refuseSockets(true));
    service->dropSockets();
    ASSERT_TRUE(waitFor([&] { return traced("SocketConnectFinish Timer_connTimer... sClosed"); }));
    ASSERT_TRUE(service->refuseSockets(false));
    ASSERT_TRUE(waitFor([&] { return balloons.contains(kReconnected); }));
    EXPECT_TRUE(traced("SocketClientMsg : BeforeConnect"));
    EXPECT_TRUE(traced("SocketClientMsg : AfterConnect"));
    for (const QString& l : TDebugWindow::Lines())
        ASSERT_FALSE(l.contains("fake-auth-1001")) << "a trace line holds the access code";
    EXPECT_FALSE(errorLog().contains("fake-auth-1001"));
}

TEST_F(Socket, AFailedConnectIsOneConnectFailAndNoAsyncError) {
    struct Case {
        const char* name;
        std::function<void()> fault;
    } cases[] = {
        {"socket refused", [] { service->refuseSockets(true); }},
        {"certificate for another host",
         [] { service->setCertificate(DevService::OtherHostCertificate); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDebugWindow::Clear();
        c.fault();
        fm->SInfo.ShopId = "shop-1001";
        fm->SInfo.AuthCode = "fake-auth-1001";
        EXPECT_FALSE(dm->ScWSClient->Connect(fm->SocketUrl()));
        // Late reports of the same failure would come within this time.
        QTest::qWait(300);
        EXPECT_EQ(traces("SocketClientMsg : ConnectFail").size(), 1);
        EXPECT_EQ(traces("SocketClientMsg : AsyncError"), QStringList());
        service->refuseSockets(false);
        service->setCertificate(DevService::NormalCertificate);
    }
}

TEST_F(Socket, NetworkBackReconnectsWithinSeconds) {
    // Real time here: the next scheduled check is half a minute away.
    clock.scale = 1;
    signIn();
    const int accepted = service->acceptedSockets();
    ASSERT_TRUE(service->refuseSockets(true));
    service->dropSockets();
    ASSERT_TRUE(waitFor([&] { return dm->ScWSClient->State() != sOpen; }));
    // The network is back and the service answers again.
    ASSERT_TRUE(service->refuseSockets(false));
    QElapsedTimer sinceUp;
    sinceUp.start();
    emit INetworkWatch::instance()->networkUp();
    // The quick check waits a random 0-3 s, so a city's shops do not all come in one second.
    ASSERT_TRUE(waitFor([&] { return dm->ScWSClient->State() == sOpen; }, 8000));
    EXPECT_LE(sinceUp.elapsed(), 5000);
    const QStringList drawn = traces("NetworkBack : check in ");
    ASSERT_EQ(drawn.size(), 1);
    bool number = false;
    const int wait = drawn[0].section(' ', 4, 4).toInt(&number);
    ASSERT_TRUE(number) << drawn[0].toStdString();
    EXPECT_GE(wait, 0);
    EXPECT_LE(wait, 3000);
    EXPECT_TRUE(clock.intervals.contains(wait)) << "the check was not started after that wait";
    EXPECT_EQ(service->acceptedSockets(), accepted + 1);
    EXPECT_TRUE(waitFor([&] { return fm->ConnInterval() == 5000; }));
    // An open line is left alone.
    TDebugWindow::Clear();
    emit INetworkWatch::instance()->networkUp();
    ASSERT_TRUE(waitFor([&] { return !traces("NetworkBack... ").isEmpty(); }, 5000));
    EXPECT_EQ(service->acceptedSockets(), accepted + 1);
    EXPECT_EQ(traces("NetworkBack... "), QStringList{"NetworkBack... sOpen"});
}
