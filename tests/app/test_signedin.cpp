// The signed-in life: sign-in, sign-out, settings reload, the tray and the end, against the
// development service, with the real sign-in window and widget.
#include "ControllerSuite.h"
#include "api/HttpsPost.h"
#include "common/Fakes.h"
#include "common/PtyPair.h"
#include "common/TestUtil.h"
#include "dm/TComPort.h"
#include "dm/TScWSClient.h"
#include "platform/Paths.h"
#include "signin/ULogin.h"
#include "wait/UWait.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
const QString kLoginFailed =
    QStringLiteral("로그인에 실패했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요.");

QString shopIni(const QString& shop, const QString& code, const QString& extra = QString()) {
    return QString("[SET]\nShopId=%1\nAuthCode=%2\n%3").arg(shop, code, extra);
}

const QString kAdminCheck =
    QStringLiteral("로그인에 실패했습니다. 관리자 설정을 확인 후 다시 시도하세요.");

class SignedIn : public ControllerSuite {
protected:
    void SetUp() override {
        service->refuseSockets(false);
        service->dropSockets();
    }
    // The service as the suite shares it, whatever a case broke and however it ended.
    void TearDown() override {
        restoreService();
        ControllerSuite::TearDown();
    }
    void restoreService() {
        service->refuseSockets(false);
        service->clearFaults();
        service->setCertificate(DevService::NormalCertificate);
        service->exportEnvironment();
        THttpsExchange::DropConnections();
    }

    // The controller as at start: the sign-in window shown, nobody signed in.
    void start(const QString& ini) {
        makeController(ini);
        ASSERT_TRUE(TestUtil::waitFor([this] { return login() && login()->isVisible(); }));
    }

    Tfm_login* login() const { return qobject_cast<Tfm_login*>(fm->LoginForm.data()); }

    // Shown as at the program's start, with automatic sign-in and a stored code.
    void startAutomaticSignIn(const char* code = nullptr) {
        ASSERT_TRUE(TestUtil::writeFile(
            Paths::SettingIni(),
            (code ? TestUtil::storedSignInIni(QString(), code) : TestUtil::storedSignInIni())
                .toUtf8()));
        login()->hide();
        fm->isLogout = false;
        fm->ShowLoginForm();
        ASSERT_TRUE(login()->Timer_AutoLogin->isActive());
    }
    int networkWaits() const { return traces("Tfm_login : waiting for the network").size(); }

    // The signing-in row of the state table, and the signed-in row.
    void expectSigningIn() {
        ASSERT_TRUE(login());
        EXPECT_TRUE(login()->isVisible());
        EXPECT_TRUE(login()->isLogout);
        EXPECT_FALSE(fm->Tray()->isVisible());
        EXPECT_FALSE(fm->Timer_conn->isActive());
        EXPECT_FALSE(fm->Timer_catchUp->isActive());
        EXPECT_FALSE(fm->Timer_autotop->isActive());
        if (widget()) {
            EXPECT_FALSE(widget()->isVisible());
        }
        EXPECT_TRUE(TestUtil::waitFor([] { return service->openSockets() == 0; }));
    }
    void expectSignedIn(const QString& shop) {
        ASSERT_TRUE(widget());
        EXPECT_TRUE(widget()->isVisible());
        EXPECT_EQ(widget()->SInfo.ShopId, shop);
        // The sign-in window and its pictures are let go; a sign-out makes it again.
        EXPECT_FALSE(login());
        EXPECT_TRUE(fm->Tray()->isVisible());
        EXPECT_TRUE(fm->Timer_conn->isActive());
        EXPECT_TRUE(TestUtil::waitFor([this] { return fm->Timer_catchUp->isActive(); }));
        EXPECT_EQ(dm->ScWSClient->State(), sOpen);
        EXPECT_EQ(service->openSockets(shop), 1);
    }

    FakeClock clock{100};
    FakeMessageBox boxes;
    FakeSoundPlayer sounds;
};
} // namespace

TEST_F(SignedIn, SignInAndOutReuseTheWidgetAndFollowTheState) {
    start(shopIni("shop-1001", "fake-auth-1001", "IconTop=1\n"));
    EXPECT_FALSE(fm->Tray()->isVisible());
    EXPECT_FALSE(login()->isLogout);

    fm->LoginForm_OKLogin();
    expectSignedIn("shop-1001");
    EXPECT_TRUE(fm->Timer_autotop->isActive());
    EXPECT_TRUE(widget()->StaysOnTop());
    EXPECT_TRUE(boxes.texts.isEmpty());
    Tfm_wait* const firstWidget = widget();

    // The widget closed by the user comes back from the tray.
    widget()->hide();
    fm->JvTrayIconClick();
    EXPECT_TRUE(widget()->isVisible());
    // Offscreen there is no tray: a second start brings it back instead.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(traced("ShowWaitForm : no system tray; a second start shows the widget"));
    widget()->hide();
    fm->WMShowApp(Tfm_orderFake::WM_SHOWAPP);
    EXPECT_TRUE(widget()->isVisible());

    // A looping order sound ends with the sign-out.
    sounds.calls.clear();
    widget()->hide();
    widget()->FLogout(widget());
    EXPECT_EQ(sounds.calls, QStringList{"stop"});
    expectSigningIn();

    // Another shop signs in: the same windows, the widget with the new record.
    ASSERT_TRUE(
        TestUtil::writeFile(Paths::SettingIni(), shopIni("shop-1002", "fake-auth-1002").toUtf8()));
    fm->LoginForm_OKLogin();
    expectSignedIn("shop-1002");
    EXPECT_EQ(widget(), firstWidget);
    EXPECT_EQ(widget()->SInfo.ShopId, "shop-1002");
    EXPECT_EQ(service->openSockets("shop-1001"), 0);
}

TEST_F(SignedIn, IconTopOffShowsTheWidgetOnTopOnceWithoutRaising) {
    start(shopIni("shop-1001", "fake-auth-1001", "IconTop=0\n"));
    fm->LoginForm_OKLogin();
    expectSignedIn("shop-1001");
    EXPECT_TRUE(widget()->StaysOnTop());
    EXPECT_FALSE(fm->Timer_autotop->isActive());

    // Switched on in the settings window, the 5 s raise follows; off again, it stops.
    ASSERT_TRUE(TestUtil::writeFile(
        Paths::SettingIni(), shopIni("shop-1001", "fake-auth-1001", "IconTop=1\n").toUtf8()));
    widget()->FChangeSet(widget());
    EXPECT_TRUE(fm->Timer_autotop->isActive());
    EXPECT_EQ(fm->Timer_autotop->interval(), 5000);
    ASSERT_TRUE(TestUtil::writeFile(
        Paths::SettingIni(), shopIni("shop-1001", "fake-auth-1001", "IconTop=0\n").toUtf8()));
    fm->Get_Setting();
    EXPECT_FALSE(fm->Timer_autotop->isActive());
}

TEST_F(SignedIn, PrintOriginDecidesUseOrigin) {
    const struct {
        const char* value;
        bool useOrigin;
    } cases[] = {{"0", true}, {"1", false}, {"2", false}, {nullptr, false}};
    start(shopIni("shop-1001", "fake-auth-1001"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        const QString origin = c.value ? QString("PrintOrigin=%1\n").arg(c.value) : QString();
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(),
                                        shopIni("shop-1001", "fake-auth-1001", origin).toUtf8()));
        // At sign-in, and at each reload after the settings window with the other value first.
        fm->SInfo.useOrigin = !c.useOrigin;
        fm->LoginForm_OKLogin();
        EXPECT_EQ(fm->SInfo.useOrigin, c.useOrigin);
        fm->SInfo.useOrigin = !c.useOrigin;
        fm->Get_Setting();
        EXPECT_EQ(fm->SInfo.useOrigin, c.useOrigin);
        fm->SaveForm_Logout();
    }
}

TEST_F(SignedIn, FailedSignInGoesBackToTheSignInWindow) {
    const struct {
        const char* name;
        std::function<void()> breakIt;
        QStringList boxes;
    } cases[] = {
        // The socket's host answers the queries but will not take the order socket.
        {"socket refused", [] { service->refuseSockets(true); }, {kLoginFailed}},
        // The shop query tells the user itself when the service says no, and nothing follows;
        // a failed exchange gets the sign-in cycle's box.
        {"shop query refused",
         [] { service->setFault(DevService::Errors, 0, "shop"); },
         {kAdminCheck}},
        {"shop query fails",
         [] { service->setFault(DevService::Status, 500, "shop"); },
         {kLoginFailed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(shopIni("shop-1001", "fake-auth-1001"));
        boxes.texts.clear();
        c.breakIt();
        fm->LoginForm_OKLogin();
        restoreService();

        expectSigningIn();
        EXPECT_FALSE(login()->IsWaitingForNetwork());
        EXPECT_FALSE(widget());
        EXPECT_EQ(boxes.texts, c.boxes);
        // Shown again, the window does not sign in by itself, even with automatic sign-in on.
        ASSERT_TRUE(TestUtil::writeFile(
            Paths::SettingIni(),
            shopIni("shop-1001", "fake-auth-1001", "AutoLogin=1\nLoginPhone=01012345678\n")
                .toUtf8()));
        login()->hide();
        fm->ShowLoginForm();
        EXPECT_TRUE(login()->isVisible());
        EXPECT_FALSE(login()->Timer_AutoLogin->isActive());
        TearDown();
    }
}

TEST_F(SignedIn, TrayExitAsksAndEndsOnlyOnOk) {
    PtyPair printer, relay;
    ASSERT_TRUE(printer.ok() && relay.ok());
    start(shopIni("shop-1001", "fake-auth-1001") +
          QString("[ComPort]\nPort=%1\nBaudRate=115200\n[ComPort_virtual]\nPort=%2\n")
              .arg(printer.slavePath(), relay.slavePath()));
    fm->LoginForm_OKLogin();
    expectSignedIn("shop-1001");
    // The printer worker's question at sign-in holds the line until it is answered.
    ASSERT_TRUE(TestUtil::waitFor([&] { return fm->PrinterWorker().Outstanding() == 0; }, 5000));
    ASSERT_TRUE(dm->PortOpen());
    ASSERT_TRUE(dm->ComPort->Connected());
    ASSERT_TRUE(dm->ComPort_virtual->Connected());

    // Cancel: nothing changes.
    boxes.setNextAnswer(IMessageBox::Cancel);
    fm->pop_exitClick();
    EXPECT_EQ(boxes.texts, QStringList{"프로그램을 종료하시겠습니까?"});
    EXPECT_FALSE(sounds.calls.contains("stop"));
    expectSignedIn("shop-1001");
    EXPECT_TRUE(dm->ComPort->Connected());
    EXPECT_TRUE(dm->ComPort_virtual->Connected());

    // OK: the sound stops, the socket and both ports close, the event loop ends.
    boxes.setNextAnswer(IMessageBox::Ok);
    QTimer::singleShot(0, fm.get(), [this] { fm->pop_exitClick(); });
    // The guard goes with this case: left pending, it would end the event loops of whatever
    // case runs 20 s later, cutting its exchanges short.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    guard.stop();
    EXPECT_TRUE(sounds.calls.contains("stop"));
    EXPECT_FALSE(dm->ComPort->Connected());
    EXPECT_FALSE(dm->ComPort_virtual->Connected());
    EXPECT_FALSE(fm->Timer_conn->isActive());
    EXPECT_TRUE(TestUtil::waitFor([] { return service->openSockets() == 0; }));
}

// An automatic sign-in waits and tries again only while the service cannot be reached; when
// it answers and refuses, the failure is said once and nothing is tried again by itself.
TEST_F(SignedIn, AutomaticSignInWaitsOnlyForAnUnreachableService) {
    const struct {
        const char* name;
        std::function<void()> breakIt;
        const char* code; // nullptr: the code the service accepts
        bool waits;
        QStringList boxes;
    } cases[] = {
        {"sign-in host refuses connections",
         [] { qputenv("BRIVANTA_WEB_HOST", deadHost().toUtf8()); },
         nullptr,
         true,
         {}},
        {"order host name not resolved",
         [] { qputenv("BRIVANTA_ORDER_HOST", "order-host.invalid:443"); },
         nullptr,
         true,
         {}},
        {"socket answered HTTP 403",
         [] { service->refuseSockets(true); },
         nullptr,
         false,
         {kLoginFailed}},
        {"socket answered HTTP 401",
         [] { service->refuseSocketsWith(401); },
         nullptr,
         false,
         {kLoginFailed}},
        {"socket answered HTTP 502 by a gateway",
         [] { service->refuseSocketsWith(502); },
         nullptr,
         true,
         {}},
        {"shop query answered HTTP 429",
         [] { service->setFault(DevService::Status, 429, "shop"); },
         nullptr,
         true,
         {}},
        {"errors answer to the shop query",
         [] { service->setFault(DevService::Errors, 0, "shop"); },
         nullptr,
         false,
         {kAdminCheck}},
        {"shop query answered HTTP 403",
         [] { service->setFault(DevService::Status, 403, "shop"); },
         nullptr,
         false,
         {kLoginFailed}},
        {"code check answered HTTP 403",
         [] { service->setFault(DevService::Status, 403, "sms-check"); },
         nullptr,
         false,
         {kAdminCheck}},
        {"code refused", [] {}, "9999", false, {"인증번호가 올바르지 않습니다."}},
        {"certificate not trusted",
         [] { service->setCertificate(DevService::UntrustedCertificate); },
         nullptr,
         false,
         {kAdminCheck}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(shopIni("shop-1001", "fake-auth-1001"));
        boxes.texts.clear();
        c.breakIt();
        THttpsExchange::DropConnections();
        startAutomaticSignIn(c.code);
        const auto waits = [this] { return networkWaits(); };
        if (c.waits) {
            // Tried again on the schedule (30 s, here 0.3 s), and waiting again after it.
            EXPECT_TRUE(TestUtil::waitFor([&] { return waits() >= 2; }, 20000));
            EXPECT_TRUE(login()->IsWaitingForNetwork());
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
        } else {
            ASSERT_TRUE(TestUtil::waitFor([&] { return !boxes.texts.isEmpty(); }, 20000));
            // Several retry periods: nothing more is sent, nothing more is said. A wrong retry
            // would come within 0.3 s here, its own retry within 0.6 s more.
            QTest::qWait(1500);
            EXPECT_EQ(boxes.texts, c.boxes);
            EXPECT_EQ(waits(), 0);
            EXPECT_FALSE(login()->IsWaitingForNetwork());
            EXPECT_LE(requests("sms-check").size(), 1);
            EXPECT_TRUE(login()->isVisible());
            EXPECT_FALSE(widget() && widget()->isVisible());
            EXPECT_FALSE(login()->Timer_AutoLogin->isActive());
        }
        login()->CancelWaiting();
        TearDown();
    }
}

// A service being deployed answers the socket's upgrade 503 (or 429) for a while: the automatic
// sign-in waits, where the service asked when it said so, and signs in once it is open.
TEST_F(SignedIn, AutomaticSignInWaitsOutADeployAndComesBackWhenTold) {
    start(shopIni("shop-1001", "fake-auth-1001"));
    boxes.texts.clear();
    // 503 for 20 s (here 0.2 s), then open.
    ASSERT_TRUE(service->refuseSocketsWith(503));
    startAutomaticSignIn();
    ASSERT_TRUE(TestUtil::waitFor([&] { return networkWaits() >= 1; }, 20000));
    QTest::qWait(200);
    ASSERT_TRUE(service->refuseSockets(false));
    ASSERT_TRUE(TestUtil::waitFor([&] { return widget() && widget()->isVisible(); }, 20000));
    expectSignedIn("shop-1001");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    TearDown();

    // 429 with Retry-After: 5: every next try 5-6 s later (here ten times faster, so the tries
    // stand apart from the exchanges of each, also on a busy machine).
    clock.scale = 10;
    start(shopIni("shop-1001", "fake-auth-1001"));
    boxes.texts.clear();
    ASSERT_TRUE(service->refuseSocketsWith(429, "5"));
    startAutomaticSignIn();
    ASSERT_TRUE(TestUtil::waitFor([&] { return networkWaits() >= 3; }, 30000))
        << "boxes: " << boxes.texts.join(" | ").toStdString() << "\n"
        << traces("Tfm_login").join("\n").toStdString();
    const QStringList waits = traces("Tfm_login : waiting for the network, next try in ");
    for (const QString& w : waits) {
        const int ms = w.section(' ', 9, 9).toInt();
        EXPECT_GE(ms, 5000) << w.toStdString();
        EXPECT_LE(ms, 6000) << w.toStdString();
        EXPECT_TRUE(clock.intervals.contains(ms));
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    login()->CancelWaiting();
}
