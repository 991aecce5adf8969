// The program's message boxes on a real X server (Xvfb) where they matter most, when something
// fails: in front of the window they concern, with and without a window manager, and answered
// by a real click on their OK. Skips when Xvfb, xdotool or openbox is not installed.
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/TestUtil.h"
#include "common/XServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {
const QString kShopId = QStringLiteral("shop-1001");
// The widget's gear, which opens the settings window.
const QPoint kGear(109, 132);
// The boxes' buttons: 96 × 40, 8 apart, 16 from the right and bottom edges; OK first.
const int kBoxMargin = 16;
const int kButtonGap = 8;

// A box: neither the sign-in window nor the widget.
bool isBox(QSize s) {
    return s.isValid() && s != kSignInSize && s != kWidgetSize && s.width() > 200 &&
           s.height() > 80;
}

bool isSmallBox(QSize s) {
    return isBox(s) && s != kSettingsSize;
}

// The middle of the box's OK button, in the box's coordinates.
QPoint okCentre(const XServer& x, const QString& box, bool withCancel) {
    const QSize s = x.windowSize(box);
    const int right =
        withCancel ? s.width() - kBoxMargin - 96 - kButtonGap : s.width() - kBoxMargin;
    return {right - 48, s.height() - kBoxMargin - 20};
}

// The top-level window that the screen shows at a point of a window: the client window
// under the pointer, or the window manager's frame around it.
QString windowAt(const XServer& x, const QString& window, QPoint at) {
    x.xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
    const QString where = x.xdotool({"getmouselocation", "--shell"});
    return QRegularExpression("WINDOW=(\\d+)").match(where).captured(1);
}

// The window itself and, under a window manager, the frame it put the window in (decimal ids).
QStringList windowAndFrame(const XServer& x, const QString& window) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display);
    p.setProcessEnvironment(env);
    p.start("xwininfo", {"-children", "-id", window});
    p.waitForFinished(10000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const QString root =
        QRegularExpression("Root window id: (0x[0-9a-f]+)").match(info).captured(1);
    const QString parent =
        QRegularExpression("Parent window id: (0x[0-9a-f]+)").match(info).captured(1);
    QStringList ids{window};
    if (!parent.isEmpty() && parent != root)
        ids << QString::number(parent.toULongLong(nullptr, 16));
    return ids;
}

int checks(DevService& service) {
    int n = 0;
    for (const QJsonValue& r : service.requests())
        if (r.toObject().value("op").toString() == "sms-check")
            ++n;
    return n;
}

class BoxesOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XServer::available())
            GTEST_SKIP() << "Xvfb or xdotool not installed";
        folder = TestUtil::makeTempDir("x11-boxes");
        if (!x.start(folder))
            GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    }

    // A shop signed in before, with automatic sign-in: the program signs in by itself. Its
    // timers run timeScale times faster (the widget's raise every 5 s does not).
    std::unique_ptr<NotifierSession> session(const QString& name, const QString& extraIni,
                                             int timeScale = 1) {
        auto s = std::make_unique<NotifierSession>(name);
        QDir().mkpath(s->dataDir());
        EXPECT_TRUE(TestUtil::writeFile(s->dataDir() + "/setting.ini",
                                        TestUtil::storedSignInIni(extraIni).toUtf8()));
        s->env.insert("DISPLAY", x.display);
        s->env.insert("QT_QPA_PLATFORM", "xcb");
        s->env.remove("DBUS_SESSION_BUS_ADDRESS");
        if (timeScale > 1)
            s->env.insert("BRIVANTA_TIME_SCALE", QString::number(timeScale));
        service.addTo(s->env);
        return s;
    }

    QString folder;
    XServer x;
    DevService service;
};
} // namespace

// Without a window manager the stacking is whatever was raised last: the sign-in window comes
// back after the failure, and the box must still stand in front of it and take the click.
TEST_F(BoxesOnX11, SignInFailureBoxInFrontWithoutWindowManager) {
    // The service refuses the order socket: the sign-in fails after the code was accepted.
    ASSERT_TRUE(service.refuseSockets(true));
    // Timers a hundred times faster: a retry of the sign-in would come within 0.3 s.
    auto user = session("x11-boxes-nowm", QString(), 100);
    QProcess* notifier = user->start();

    const QString signIn = x.waitForWindow(kSignInSize);
    ASSERT_FALSE(signIn.isEmpty()) << "no sign-in window";
    const QString box = x.waitForWindow(isBox);
    ASSERT_FALSE(box.isEmpty()) << "no failure box";
    EXPECT_EQ(x.xdotool({"getwindowname", box}), QStringLiteral("브리반타"));
    // A second start brings the running copy's window to the front, as a shop that starts the
    // program again because it looks frozen would.
    QProcess* second = user->start();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    // Long enough for anything that raises the sign-in window afterwards.
    QThread::msleep(1000);
    const QPoint ok = okCentre(x, box, false);
    EXPECT_EQ(windowAt(x, box, ok), box) << "the box is covered at its OK button";

    ASSERT_TRUE(x.click(box, ok));
    EXPECT_TRUE(TestUtil::waitFor([&] { return !x.programWindows().contains(box); }, 10000))
        << "a click on OK did not close the box";
    EXPECT_TRUE(x.programWindows().contains(signIn));
    EXPECT_EQ(notifier->state(), QProcess::Running);
    // A refusal is said once and not tried again: several retry periods pass.
    QThread::msleep(1500);
    EXPECT_EQ(checks(service), 1);
    EXPECT_FALSE(x.programWindows().contains(box));
    EXPECT_EQ(x.waitForWindow(isBox, {}, 500), QString());
}

// With a window manager: neither the stay-on-top widget nor the settings window opening after
// the box covers its OK.
TEST_F(BoxesOnX11, InFrontOfTheWidgetAndTheSettingsWindowWithOpenbox) {
    if (QStandardPaths::findExecutable("openbox").isEmpty() ||
        QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "openbox or xwininfo not installed";
    ASSERT_TRUE(x.startClient("openbox", {"--sm-disable"}));
    // A serial printer that is not there: every print asks whether to try again.
    auto user = session("x11-boxes-openbox", QStringLiteral("PrinterName=%1\nPrintCnt=0\n"
                                                            "[ComPort]\nPort=%1\nBaudRate=9600\n")
                                                 .arg("/dev/tty-no-printer"));
    user->start();
    const QString widget = x.waitForWindow(kWidgetSize);
    ASSERT_FALSE(widget.isEmpty()) << "no widget";
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }));

    // An order: its receipt cannot be printed, the question opens.
    ASSERT_EQ(service.push(kShopId, TestUtil::orderEvent("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5")),
              1);
    const QString box = x.waitForWindow(isBox);
    ASSERT_FALSE(box.isEmpty()) << "no serial question";
    const QPoint ok = okCentre(x, box, true);
    const QString location = x.xdotool({"getwindowgeometry", "--shell", box});
    const QRegularExpressionMatch m = QRegularExpression("X=(\\d+)\\nY=(\\d+)").match(location);
    ASSERT_TRUE(m.hasMatch()) << location.toStdString();
    const QPoint okOnScreen(m.captured(1).toInt() + ok.x(), m.captured(2).toInt() + ok.y());
    x.xdotool({"windowmove", widget, QString::number(okOnScreen.x() - kWidgetSize.width() / 2),
               QString::number(okOnScreen.y() - kWidgetSize.height() / 2)});
    // The widget put onto the OK button and raised, as a shop that drags it there would.
    x.xdotool({"windowraise", widget});
    // The widget raises itself every 5 s when it stays on top.
    QThread::msleep(6000);
    EXPECT_TRUE(windowAndFrame(x, box).contains(windowAt(x, box, ok)))
        << "the widget covers the question's OK";
    // Cancel: the receipt is not tried again.
    ASSERT_TRUE(x.click(box, ok + QPoint(96 + kButtonGap, 0)));
    EXPECT_TRUE(TestUtil::waitFor([&] { return !x.programWindows().contains(box); }, 10000));

    // The shop query refused while the settings window opens: its box in front of the window,
    // which the window manager maps after the box was shown.
    ASSERT_TRUE(service.setFault(DevService::Errors, 0, "shop"));
    ASSERT_TRUE(x.click(widget, kGear));
    const QString refused = x.waitForWindow(isSmallBox);
    ASSERT_FALSE(refused.isEmpty()) << "no box from the shop query";
    const QString settings = x.waitForWindow(kSettingsSize);
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    QThread::msleep(1000);
    const QPoint refusedOk = okCentre(x, refused, false);
    EXPECT_TRUE(windowAndFrame(x, refused).contains(windowAt(x, refused, refusedOk)))
        << "the settings window covers the box's OK";
    ASSERT_TRUE(x.click(refused, refusedOk));
    EXPECT_TRUE(TestUtil::waitFor([&] { return !x.programWindows().contains(refused); }, 10000));
}
