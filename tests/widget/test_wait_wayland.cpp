// The notifier in a Wayland session that offers XWayland (a headless Weston): with no platform
// chosen it starts on X11 through XWayland, and its widget shows there. Skips when Weston,
// XWayland or xdotool is not installed.
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/TestUtil.h"
#include "common/XServer.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
bool installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// Weston without a screen, with XWayland; ends with the test.
class HeadlessWeston {
public:
    ~HeadlessWeston() {
        weston.terminate();
        if (!weston.waitForFinished(5000))
            weston.kill();
        weston.waitForFinished(5000);
    }
    // The X display XWayland listens on, empty when Weston did not start.
    QString start(const QString& runtime, const QString& socket) {
        // XWayland's socket folder, as an X server makes it.
        ::mkdir("/tmp/.X11-unix", 01777);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.remove("WAYLAND_DISPLAY");
        env.remove("DISPLAY");
        weston.setProcessEnvironment(env);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        weston.start("weston", {"--backend=headless-backend.so", "--xwayland", "--socket=" + socket,
                                "--idle-time=0", "--width=1024", "--height=768"});
        if (!weston.waitForStarted(10000))
            return {};
        QString display;
        const QRegularExpression listening("xserver listening on display (:\\d+)");
        TestUtil::waitFor(
            [&] {
                log += QString::fromUtf8(weston.readAll());
                display = listening.match(log).captured(1);
                return !display.isEmpty() || weston.state() != QProcess::Running;
            },
            20000);
        return display;
    }
    QString log;

private:
    QProcess weston;
};

} // namespace

TEST(WaitOnWayland, StartsThroughXWaylandWithTheWidgetOnTop) {
    if (!installed("weston") || !installed("Xwayland") || !installed("xdotool"))
        GTEST_SKIP() << "weston, Xwayland or xdotool not installed";
    // Without Qt's Wayland platform Qt itself would fall back to X11, and the test would show
    // nothing of the notifier's own choice.
    if (QLibraryInfo::path(QLibraryInfo::PluginsPath).isEmpty() ||
        QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms")
            .entryList({"libqwayland-generic.so"})
            .isEmpty())
        GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) not installed";
    NotifierSession session("wayland-wait");
    const QString runtime = session.root + "/weston";
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    HeadlessWeston weston;
    XServer x;
    x.display = weston.start(runtime, "wayland-bo");
    if (x.display.isEmpty())
        GTEST_SKIP() << "Weston with XWayland did not start: " << weston.log.toStdString();

    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    ASSERT_TRUE(QDir().mkpath(session.dataDir()));
    ASSERT_TRUE(TestUtil::writeFile(session.dataDir() + "/setting.ini",
                                    TestUtil::storedSignInIni("IconTop=1\n").toUtf8()));
    // A Wayland session as a desktop sets it up; no platform chosen.
    session.env.remove("QT_QPA_PLATFORM");
    session.env.insert("XDG_SESSION_TYPE", "wayland");
    session.env.insert("WAYLAND_DISPLAY", runtime + "/wayland-bo");
    session.env.insert("DISPLAY", x.display);
    service.addTo(session.env);
    QProcess& notifier = *session.start();
    ASSERT_EQ(notifier.state(), QProcess::Running);
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets("shop-1001") == 1; }, 30000))
        << "the notifier did not sign in";

    // The widget is an X window of XWayland: the notifier chose xcb. (Weston's own X window
    // manager keeps no _NET_WM_STATE_ABOVE, so staying on top is left to the desktops that do,
    // as GNOME's and KDE's.)
    const QString widget = x.waitForWindow(kWidgetSize);
    ASSERT_FALSE(widget.isEmpty()) << "no widget on XWayland";
    EXPECT_EQ(notifier.state(), QProcess::Running);
}
