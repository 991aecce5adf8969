// The order socket at sign-in, its checks and reconnects against the development service.
// Timer intervals run a hundred times faster through the test clock; the rules are unchanged.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "dm/TScWSClient.h"
#include "platform/INetworkWatch.h"
#include "support/uDebugWin.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using TestUtil::waitFor;

namespace {
const QString kRetrying = "인터넷 연결이 불안정하여 재연결을 시도합니다.";
const QString kReconnected = "재연결에 성공했습니다.";

class Socket : public ControllerSuite {
protected:
    void SetUp() override {
        service->refuseSockets(false);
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
    EXPECT_TRUE(errorLog().contains(" >> Timer_connTimer Interval : 60000\r\n"));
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

TEST_F(Socket, UnansweredHeartbeatDropsTheLineAndItComesBack) {
    // Time runs 20 times faster here: pings every 3 s, a pong due within 1.5 s, so a dead line
    // is noticed within 4.5 s (90 s unscaled).
    clock.scale = 20;
    signIn();
    const int accepted = service->acceptedSockets();
    // Answered pings keep the line up.
    QTest::qWait(6000);
    EXPECT_EQ(dm->ScWSClient->State(), sOpen);
    EXPECT_EQ(service->acceptedSockets(), accepted);

    ASSERT_TRUE(service->answerPings(false));
    ASSERT_TRUE(waitFor([&] { return traced("Timer_connTimer... sAborted"); }, 15000));
    ASSERT_TRUE(service->answerPings(true));
    ASSERT_TRUE(waitFor([&] { return balloons.contains(kReconnected); }));
    EXPECT_EQ(service->acceptedSockets(), accepted + 1);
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
        EXPECT_ANY_THROW(dm->ScWSClient->Connect(fm->SocketUrl()));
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
