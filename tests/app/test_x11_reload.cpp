// The settings window closed with Escape on a real X server while an order's fetch is held by
// the service: closing it reloads the settings in the middle of that fetch, and a second order
// arrives meanwhile. Both print once, each with all its copies, in the order they came. Skips
// when Xvfb or xdotool is not installed.
#include "FixtureReceipt.h"
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/PtyPair.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"
#include "common/XServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {
const QString kShopId = QStringLiteral("shop-1001");
const QString kFirst = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");
const QString kSecond = QStringLiteral("tok-takeout-0002");
const QPoint kGear(109, 132);
} // namespace

TEST(X11Reload, SettingsClosedWithEscapeDuringAHeldFetchPrintsBothOrdersOnce) {
    if (!XServer::available())
        GTEST_SKIP() << "Xvfb or xdotool not installed";
    XServer x;
    NotifierSession session("x11-reload");
    if (!x.start(session.root))
        GTEST_SKIP() << "Xvfb did not start";
    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    PtyPair printer;
    ASSERT_TRUE(printer.ok());
    const QByteArray first = FixtureReceipt(kShopId, kFirst);
    const QByteArray second = FixtureReceipt(kShopId, kSecond);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    // Signed in by itself, two copies of each order on a serial printer.
    ASSERT_TRUE(QDir().mkpath(session.dataDir()));
    ASSERT_TRUE(TestUtil::writeFile(
        session.dataDir() + "/setting.ini",
        TestUtil::storedSignInIni(
            QStringLiteral("PrinterName=%1\nPrintCnt=1\nPrintType=0\nPrintTime=0\n"
                           "[ComPort]\nPort=%1\nBaudRate=115200\nStopBits=1\nDataBits=8\n"
                           "Parity=None\nFlowControl=None\n")
                .arg(printer.slavePath()))
            .toUtf8()));
    session.env.insert("DISPLAY", x.display);
    session.env.insert("QT_QPA_PLATFORM", "xcb");
    service.addTo(session.env);
    QProcess& notifier = *session.start();
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 30000))
        << "the notifier did not sign in";
    const QString widget = x.waitForWindow(kWidgetSize, {}, 30000, &notifier);
    ASSERT_FALSE(widget.isEmpty()) << "no widget on the X server";

    // The settings window open, the first order's fetch held 3 s by the service.
    ASSERT_TRUE(x.click(widget, kGear));
    const QString settings = x.waitForWindow(kSettingsSize, {}, 30000, &notifier);
    ASSERT_FALSE(settings.isEmpty()) << "no settings window on the X server";
    ASSERT_TRUE(service.setFault(DevService::Slow, 3000, "order", 1));
    ASSERT_EQ(service.push(kShopId, TestUtil::orderEvent(kFirst)), 1);
    const auto fetches = [&] {
        int n = 0;
        for (const QJsonValue& r : service.requests())
            n += r.toObject()["op"].toString() == "order";
        return n;
    };
    ASSERT_TRUE(TestUtil::waitFor([&] { return fetches() >= 1; }, 10000));
    ASSERT_EQ(service.push(kShopId, TestUtil::orderEvent(kSecond, "ORDER", "order", "TAKEOUT")), 1);

    // Escape, as a person presses it, while the fetch is still held: the settings reload.
    bool ok = false;
    x.xdotool({"windowactivate", "--sync", settings}, &ok);
    x.xdotool({"key", "--window", settings, "Escape"}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(TestUtil::waitFor([&] { return x.programWindows(kSettingsSize).isEmpty(); }))
        << "Escape did not close the settings window";

    // Each order once, both copies, the first one first; nothing more.
    const QByteArray expected = first + first + second + second;
    QByteArray got;
    TestUtil::waitFor(
        [&] {
            got += printer.read(expected.size(), 200);
            return WithoutStatusRequests(got).size() >= expected.size();
        },
        30000);
    got += printer.read(64 * 1024, 2000);
    EXPECT_EQ(WithoutStatusRequests(got), expected);
    EXPECT_EQ(notifier.state(), QProcess::Running);
    ::kill(pid_t(notifier.processId()), SIGTERM);
    EXPECT_TRUE(TestUtil::waitFor([&] { return notifier.state() != QProcess::Running; }, 20000));
}
