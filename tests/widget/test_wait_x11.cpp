// The widget and the settings window of the running notifier on a real X server (Xvfb), used
// with real X pointer input (xdotool) against the development service: the count opens the
// order browser (a stand-in that records its arguments and the file it is handed), the gear
// opens the settings window, a tick box is changed and the window closed with its close button.
// Skips when Xvfb or xdotool is not installed.
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/TestUtil.h"
#include "common/XServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>

namespace {
// Spots of the two windows, in window coordinates.
const QPoint kCount(65, 83);
const QPoint kGear(109, 132);
const QPoint kIconTopTick(389 + 14 + 10, 140 + 70 + 13);
const QPoint kSettingsClose(kSettingsSize.width() - 34, 28);
} // namespace

TEST(WaitOnX11, CountGearAndSettingsByRealClicks) {
    if (!XServer::available())
        GTEST_SKIP() << "Xvfb or xdotool not installed";
    XServer x;
    NotifierSession session("x11-wait");
    if (!x.start(session.root))
        GTEST_SKIP() << "Xvfb did not start";

    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    const QString dataDir = session.dataDir();
    ASSERT_TRUE(QDir().mkpath(dataDir));
    // A shop that signs in by itself, and the order browser in its place.
    ASSERT_TRUE(
        TestUtil::writeFile(dataDir + "/setting.ini", TestUtil::storedSignInIni().toUtf8()));
    ASSERT_TRUE(
        QFile::copy(TestUtil::binary("tests/widget/ostrelux-standin"), dataDir + "/Ostrelux"));
    QFile::setPermissions(dataDir + "/Ostrelux",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto endBrowser = qScopeGuard([&] {
        const QStringList lines = QString::fromUtf8(TestUtil::readFile(dataDir + "/Ostrelux.args"))
                                      .split('\n', Qt::SkipEmptyParts);
        for (const QString& l : lines)
            if (l.startsWith("pid "))
                ::kill(pid_t(l.mid(4).toInt()), SIGTERM);
    });

    session.env.insert("DISPLAY", x.display);
    session.env.insert("QT_QPA_PLATFORM", "xcb");
    service.addTo(session.env);
    QProcess& notifier = *session.start();
    ASSERT_EQ(notifier.state(), QProcess::Running);

    // Signed in by itself: the widget is on the screen.
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets("shop-1001") == 1; }, 30000))
        << "the notifier did not sign in";
    const QString widget = x.waitForWindow(kWidgetSize, {}, 30000, &notifier);
    ASSERT_FALSE(widget.isEmpty()) << "no widget on the X server";

    // The count: the order browser gets the owner's store login address.
    ASSERT_TRUE(x.click(widget, kCount));
    ASSERT_TRUE(TestUtil::waitFor(
        [&] { return TestUtil::readFile(dataDir + "/Ostrelux.args").contains("\nend\n"); }));
    // It comes in a file of mode 0600, and no argument carries the access code.
    const QString args = QString::fromUtf8(TestUtil::readFile(dataDir + "/Ostrelux.args"));
    EXPECT_TRUE(args.contains("\nfile 600 https://" + service.webHost() +
                              "/store/login?is_sub=0&id=shop-1001&auth_code=fake-auth-1001"
                              "&redirect_url=https://" +
                              service.webHost() + "/store2/order/list\n"))
        << args.count('\n');
    EXPECT_TRUE(args.contains("\n--address-file\n"));
    EXPECT_EQ(args.count("fake-auth-1001"), 1);

    // The gear: the settings window; one tick box changed, then its close button saves.
    ASSERT_TRUE(x.click(widget, kGear));
    const QString settings = x.waitForWindow(kSettingsSize, {}, 30000, &notifier);
    ASSERT_FALSE(settings.isEmpty()) << "no settings window on the X server";
    ASSERT_TRUE(x.click(settings, kIconTopTick));
    ASSERT_TRUE(x.click(settings, kSettingsClose));
    EXPECT_TRUE(TestUtil::waitFor(
        [&] { return TestUtil::readFile(dataDir + "/setting.ini").contains("IconTop=0"); }));
    EXPECT_TRUE(TestUtil::waitFor([&] { return x.programWindows(kSettingsSize).isEmpty(); }));
    EXPECT_FALSE(x.programWindows(kWidgetSize).isEmpty());
    EXPECT_TRUE(notifier.state() == QProcess::Running);
}
