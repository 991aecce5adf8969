// The notifier on a real X server (Xvfb), signed in as a person would: the phone number and the
// code tapped on the keypad with real X pointer input (xdotool), then the sign-in button, against
// the development service. Skips when Xvfb or xdotool is not installed.
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/TestUtil.h"
#include "common/XServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace {
// Keypad cells of the window: the grid starts at 426, 57; cells about 99 × 107.
QPoint keyCentre(QChar digit) {
    const int index = digit == QLatin1Char('0') ? 10 : digit.digitValue() - 1;
    return {426 + (index % 3) * 99 + 49, 57 + (index / 3) * 107 + 53};
}
const QPoint kLoginButton(26 + 184, 396 + 30);

// xdotool with the display; its standard output.
QString xdotool(const QString& display, const QStringList& args, bool* ok = nullptr) {
    XServer x;
    x.display = display;
    return x.xdotool(args, ok);
}
} // namespace

TEST(SignInOnX11, KeypadTapsSignTheShopIn) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool not installed";
    XServer x;
    NotifierSession session("x11-signin");
    if (!x.start(session.root))
        GTEST_SKIP() << "Xvfb did not start";

    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    session.env.insert("DISPLAY", x.display);
    session.env.insert("QT_QPA_PLATFORM", "xcb");
    service.addTo(session.env);
    QProcess& notifier = *session.start();
    ASSERT_EQ(notifier.state(), QProcess::Running);

    // The sign-in window, mapped on the X server.
    QString window;
    ASSERT_TRUE(TestUtil::waitFor(
        [&] {
            window = xdotool(x.display, {"search", "--onlyvisible", "--class", "BrivantaOrder"})
                         .section('\n', 0, 0);
            return !window.isEmpty() || notifier.state() != QProcess::Running;
        },
        30000));
    ASSERT_FALSE(window.isEmpty()) << "no window on the X server";
    const QString geometry = xdotool(x.display, {"getwindowgeometry", "--shell", window});
    const QRegularExpressionMatch size =
        QRegularExpression("WIDTH=(\\d+)\\nHEIGHT=(\\d+)").match(geometry);
    ASSERT_TRUE(size.hasMatch()) << geometry.toStdString();
    EXPECT_EQ(size.captured(1).toInt(), 724);
    EXPECT_EQ(size.captured(2).toInt(), 487);

    // Taps: the rest of the phone number after "010-", then the code (the focus moves to the
    // code box by itself once the number is complete), then the sign-in button.
    const auto tap = [&](QPoint at) {
        bool ok = false;
        xdotool(x.display,
                {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                 "click", "1"},
                &ok);
        return ok;
    };
    for (const QChar d : QStringLiteral("12345678") + QStringLiteral("1234"))
        ASSERT_TRUE(tap(keyCentre(d)));
    ASSERT_TRUE(tap(kLoginButton));

    // Signed in: the check went to the service with what was tapped, the socket is open.
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets("shop-1001") == 1; }, 30000))
        << "the notifier did not sign in";
    QJsonObject check;
    for (const QJsonValue& v : service.requests())
        if (v.toObject()["op"].toString() == "sms-check")
            check = QJsonDocument::fromJson(v.toObject()["body"].toString().toUtf8()).object();
    EXPECT_EQ(check["phone"].toString(), "010-1234-5678");
    EXPECT_TRUE(check["auth"].toString() == "1234");
    const QByteArray ini = TestUtil::readFile(session.dataDir() + "/setting.ini");
    EXPECT_TRUE(ini.contains("LoginPhone=010-1234-5678"));
    EXPECT_TRUE(ini.contains("ShopId=shop-1001"));
    EXPECT_TRUE(notifier.state() == QProcess::Running);
    // The sign-in window is gone from the screen once the shop is signed in; the widget took
    // its place.
    XServer screen;
    screen.display = x.display;
    const auto shown = [&](QSize size) {
        for (const QString& w : screen.visibleWindows("BrivantaOrder"))
            if (screen.windowSize(w) == size)
                return true;
        return false;
    };
    EXPECT_TRUE(TestUtil::waitFor([&] { return !shown(QSize(724, 487)); }));
    EXPECT_TRUE(TestUtil::waitFor([&] { return shown(QSize(130, 152)); }));
}
