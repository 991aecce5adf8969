// The notifier program on a real X server (Xvfb), used the way a shop uses it, with real X
// input (xdotool) and nothing inside the program but its own code: signed in on the keypad,
// an order printed on a serial printer that is a pseudo-terminal, ended through the tray menu
// of a real tray host (trayer); and started a second time while its window is put away.
// Skips when Xvfb, xdotool or the window manager (openbox) is not installed; without the tray
// host or ImageMagick's import the program is ended by SIGTERM instead of the tray menu.
#include "FixtureReceipt.h"
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/PtyPair.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"
#include "common/XServer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {
const QString kShopId = QStringLiteral("shop-1001");
const QString kOrderToken = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");
// The sign-in window's keypad: the grid starts at 426, 57; cells about 99 × 107.
QPoint keyCentre(QChar digit) {
    const int index = digit == QLatin1Char('0') ? 10 : digit.digitValue() - 1;
    return {426 + (index % 3) * 99 + 49, 57 + (index / 3) * 107 + 53};
}
const QPoint kLoginButton(26 + 184, 396 + 30);
// The widget's exit spot (top right), which hides it.
const QPoint kWidgetExit(107, 22);
// The default button of the program's boxes (OK) is filled with this colour.
const QColor kDefaultButton(0xE2, 0x5B, 0x34);
const QColor kButtonBorder(0xB9, 0xBF, 0xC8);

bool installed(const QStringList& programs) {
    for (const QString& p : programs)
        if (QStandardPaths::findExecutable(p).isEmpty())
            return false;
    return true;
}

QByteArray orderEvent(const QString& token) {
    return TestUtil::orderEvent(token, "ORDER", "");
}

// One user's desktop session on the X server: its own XDG folders, the notifier started as the
// desktop starts it, every copy of it that runs with these folders.
class UserSession : public NotifierSession {
public:
    UserSession(const QString& name, const XServer& x, const DevService& service)
        : NotifierSession(name) {
        QDir().mkpath(dataDir());
        env.insert("DISPLAY", x.display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        service.addTo(env);
        // The tray icon is the X one (XEmbed) the tray host shows, not a session bus item.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }
};

// The middles of the box's two buttons, OK and Cancel, found by their colours: OK (the
// default) is filled, Cancel is outlined in the same row; null points when they are not there.
QPair<QPoint, QPoint> boxButtons(const QImage& shot) {
    const auto near = [&](int x, int y, QColor want) {
        const QColor c = shot.pixelColor(x, y);
        return qAbs(c.red() - want.red()) < 12 && qAbs(c.green() - want.green()) < 12 &&
               qAbs(c.blue() - want.blue()) < 12;
    };
    QRect ok;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (near(x, y, kDefaultButton))
                ok |= QRect(x, y, 1, 1);
    if (ok.width() < 20 || ok.height() < 10)
        return {};
    int left = -1;
    int right = -1;
    for (int x = ok.right() + 1; x < shot.width(); ++x)
        if (near(x, ok.center().y(), kButtonBorder)) {
            if (left < 0)
                left = x;
            right = x;
        }
    if (left < 0 || right - left < 20)
        return {ok.center(), QPoint()};
    return {ok.center(), QPoint((left + right) / 2, ok.center().y())};
}

// Reads the printer's end of the line until `size` bytes came (within a minute).
QByteArray readPrinter(PtyPair& printer, qsizetype size) {
    QByteArray got;
    TestUtil::waitFor(
        [&] {
            got += printer.read(size - got.size(), 200);
            return got.size() >= size;
        },
        60000);
    // Anything more would be a stray copy. The status requests are answered, not printed.
    got += printer.read(64 * 1024, 1500);
    return WithoutStatusRequests(got);
}
} // namespace

// Signed in on the keypad with no sign-in stored, an order from the service printed byte for
// byte with its sound module loaded then, and the end through the tray menu: Cancel first, then
// OK.
TEST(X11Session, KeypadSignInOrderReceiptAndTrayMenuExit) {
    if (!XServer::available())
        GTEST_SKIP() << "Xvfb or xdotool not installed";
    const QString folder = TestUtil::makeTempDir("x11-session");
    XServer x;
    if (!x.start(folder))
        GTEST_SKIP() << "Xvfb did not start";
    // The tray host first, so the icon finds it when the program shows it. Its menu's question
    // is answered by the colours of the buttons, which takes a picture of the window.
    const bool tray = installed({"trayer", "import"});
    if (tray) {
        ASSERT_TRUE(
            x.startClient("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                                     "--height", "32", "--transparent", "false"}));
        ASSERT_TRUE(TestUtil::waitFor([&] { return !x.visibleWindows("trayer").isEmpty(); }, 20000))
            << "the tray host did not show";
    }

    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    PtyPair printer;
    ASSERT_TRUE(printer.ok());
    const QByteArray receipt = FixtureReceipt(kShopId, kOrderToken);
    ASSERT_FALSE(receipt.isEmpty()) << "brivanta-receipt gave nothing for the fixture order";

    UserSession session("x11-session-user", x, service);
    // The serial printer is set up; no shop has signed in on this computer yet.
    ASSERT_TRUE(TestUtil::writeFile(
        session.dataDir() + "/setting.ini",
        QStringLiteral("[SET]\nPrinterName=%1\nPrintCnt=0\nPrintType=0\nPrintTime=0\n"
                       "[ComPort]\nPort=%1\nBaudRate=115200\nStopBits=1\nDataBits=8\n"
                       "Parity=None\nFlowControl=None\n")
            .arg(printer.slavePath())
            .toUtf8()));
    QProcess* notifier = session.start();
    const auto running = [&] { return notifier->state() == QProcess::Running; };

    // The sign-in window; the number after "010-", then the code, then the sign-in button.
    const QString signIn = x.waitForWindow(kSignInSize);
    ASSERT_FALSE(signIn.isEmpty()) << "no sign-in window on the X server";
    for (const QChar d : TestUtil::kSignInPhone + TestUtil::kSignInCode)
        ASSERT_TRUE(x.click(signIn, keyCentre(d)));
    ASSERT_TRUE(x.click(signIn, kLoginButton));
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 30000))
        << "the notifier did not sign in";

    // The widget takes the sign-in window's place.
    const QString widget = x.waitForWindow(kWidgetSize);
    ASSERT_FALSE(widget.isEmpty()) << "no widget on the X server";
    EXPECT_TRUE(TestUtil::waitFor([&] { return x.programWindows(kSignInSize).isEmpty(); }));

    // An order from the service: the tool's receipt on the printer, once. Its sound opens the
    // sound module beside the notifier, and Qt Multimedia with it, only now.
    const auto mapped = [&](const char* name) {
        return TestUtil::readFile(QStringLiteral("/proc/%1/maps").arg(notifier->processId()))
            .contains(name);
    };
    EXPECT_FALSE(mapped("libQt6Multimedia"));
    ASSERT_EQ(service.push(kShopId, orderEvent(kOrderToken)), 1);
    EXPECT_EQ(readPrinter(printer, receipt.size()), receipt);
    ASSERT_TRUE(running());
    EXPECT_TRUE(TestUtil::waitFor([&] { return mapped("/brivanta-sound.so"); }));

    if (!tray) {
        // Without a tray host the session's end is the way out.
        ::kill(pid_t(notifier->processId()), SIGTERM);
        ASSERT_TRUE(TestUtil::waitFor([&] { return !running(); }, 20000))
            << "the program did not end on SIGTERM";
        EXPECT_EQ(notifier->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(notifier->exitCode(), 0);
    } else {
        // The tray icon in the tray host. A click on it brings back the widget the user
        // hid; its menu's one item asks first: Cancel keeps the program, OK ends it.
        const QString icon = x.waitForWindow(
            [](QSize s) { return s.width() > 0 && s.width() <= 64 && s.height() <= 64; }, {widget});
        ASSERT_FALSE(icon.isEmpty()) << "no tray icon in the tray host";
        const QPoint iconMiddle(x.windowSize(icon).width() / 2, x.windowSize(icon).height() / 2);
        ASSERT_TRUE(x.click(widget, kWidgetExit));
        ASSERT_TRUE(TestUtil::waitFor([&] { return !x.programWindows().contains(widget); }));
        ASSERT_TRUE(x.click(icon, iconMiddle));
        ASSERT_TRUE(TestUtil::waitFor([&] { return x.programWindows().contains(widget); }))
            << "a click on the tray icon did not bring back the widget";

        for (const bool confirm : {false, true}) {
            SCOPED_TRACE(confirm ? "OK" : "Cancel");
            QStringList known = x.programWindows();
            ASSERT_TRUE(x.click(icon, iconMiddle, 3));
            const QString menu = x.waitForWindow([](QSize s) { return s.height() < 100; }, known);
            ASSERT_FALSE(menu.isEmpty()) << "no menu at the tray icon";
            const QSize menuSize = x.windowSize(menu);
            known = x.programWindows();
            ASSERT_TRUE(x.click(menu, {menuSize.width() / 2, menuSize.height() / 2}));
            const QString question =
                x.waitForWindow([](QSize s) { return s.width() > 200 && s.height() > 80; }, known);
            ASSERT_FALSE(question.isEmpty()) << "no question after the tray menu's item";
            EXPECT_EQ(x.xdotool({"getwindowname", question}), QStringLiteral("브리반타"));
            ASSERT_TRUE(running()) << "ended before the question was answered";
            QPair<QPoint, QPoint> buttons;
            ASSERT_TRUE(TestUtil::waitFor([&] {
                buttons = boxButtons(x.grab(question));
                return !buttons.second.isNull();
            })) << "no OK and Cancel buttons in the question";
            ASSERT_TRUE(x.click(question, confirm ? buttons.first : buttons.second));
            if (confirm)
                break;
            ASSERT_TRUE(TestUtil::waitFor([&] { return !x.programWindows().contains(question); }));
            TestUtil::waitFor([] { return false; }, 1000);
            EXPECT_TRUE(running()) << "Cancel ended the program";
            EXPECT_EQ(service.openSockets(kShopId), 1);
        }
        ASSERT_TRUE(TestUtil::waitFor([&] { return !running(); }, 20000))
            << "the program did not end after OK";
        EXPECT_EQ(notifier->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(notifier->exitCode(), 0);
    }
    EXPECT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 0; }));
    EXPECT_TRUE(session.copies().isEmpty());
    EXPECT_TRUE(printer.read(64 * 1024, 300).isEmpty());
}

// A second start while the user has put the window away brings it back; the second copy ends
// by itself and exactly the first copy keeps running.
TEST(X11Session, SecondStartBringsBackTheWindowPutAway) {
    if (!XServer::available() || !installed({"openbox"}))
        GTEST_SKIP() << "Xvfb, xdotool or openbox not installed";
    const QString folder = TestUtil::makeTempDir("x11-second");
    XServer x;
    if (!x.start(folder))
        GTEST_SKIP() << "Xvfb did not start";
    // Minimising is the window manager's work.
    ASSERT_TRUE(x.startClient("openbox", {"--sm-disable"}));
    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();

    const struct {
        const char* name;
        bool signedIn;
        QSize window;
    } cases[] = {
        {"sign-in window minimised", false, kSignInSize},
        {"widget hidden by its exit spot", true, kWidgetSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserSession session(QStringLiteral("x11-second-%1").arg(c.signedIn), x, service);
        if (c.signedIn) {
            ASSERT_TRUE(TestUtil::writeFile(session.dataDir() + "/setting.ini",
                                            TestUtil::storedSignInIni().toUtf8()));
        }
        QProcess* first = session.start();
        const QString window = x.waitForWindow(c.window);
        ASSERT_FALSE(window.isEmpty()) << "the window did not show";
        if (c.signedIn) {
            ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }));
            ASSERT_TRUE(x.click(window, kWidgetExit));
        } else {
            // Let the window manager take the window first.
            QThread::msleep(500);
            bool ok = false;
            x.xdotool({"windowminimize", window}, &ok);
            ASSERT_TRUE(ok);
        }
        ASSERT_TRUE(TestUtil::waitFor([&] { return !x.programWindows().contains(window); }))
            << "the window stayed on screen";
        ASSERT_EQ(session.copies(), QList<qint64>{first->processId()});

        QProcess* second = session.start();
        ASSERT_TRUE(second->waitForFinished(20000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(TestUtil::waitFor([&] { return x.programWindows().contains(window); }, 20000))
            << "the window did not come back";
        // Long enough for a copy started late to show up in the count.
        QThread::msleep(1000);
        EXPECT_EQ(session.copies(), QList<qint64>{first->processId()});
        EXPECT_EQ(first->state(), QProcess::Running);
    }
}
