// The notifier on a real X server (Xvfb), signed in as a person would: the phone number and the
// code tapped on the keypad with real X pointer input (xdotool), then the sign-in button, against
// the development service. Skips when Xvfb or xdotool is not installed.
#include "common/DevService.h"
#include "common/TestUtil.h"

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

class XServer {
public:
    ~XServer() {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(2000);
        }
    }
    // Starts Xvfb on a free display; false when it cannot.
    bool start(const QString& folder) {
        const QString displayFile = folder + "/display";
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Xvfb writes the display it chose to file descriptor 3.
        server.start("/bin/sh", {"-c",
                                 "exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp "
                                 "3>\"$1\"",
                                 "sh", displayFile});
        if (!server.waitForStarted(5000))
            return false;
        if (!TestUtil::waitFor(
                [&] {
                    return server.state() != QProcess::Running ||
                           TestUtil::readFile(displayFile).trimmed().size() > 0;
                },
                15000))
            return false;
        display = ":" + QString::fromLatin1(TestUtil::readFile(displayFile).trimmed());
        return server.state() == QProcess::Running && display.size() > 1;
    }
    QString display;

private:
    QProcess server;
};

// xdotool with the display; its standard output.
QString xdotool(const QString& display, const QStringList& args, bool* ok = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    const bool done = p.waitForFinished(10000) && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

TEST(SignInOnX11, KeypadTapsSignTheShopIn) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool not installed";
    const QString root = TestUtil::makeTempDir("x11-signin");
    XServer x;
    if (!x.start(root))
        GTEST_SKIP() << "Xvfb did not start";

    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    for (const char* d : {"config", "data", "runtime", "tmp"})
        QDir().mkpath(root + "/" + d);
    QFile::setPermissions(root + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("TMPDIR", root + "/tmp");
    env.insert("BRIVANTA_WEB_HOST", service.webHost());
    env.insert("BRIVANTA_ORDER_HOST", service.orderHost());
    env.insert("BRIVANTA_UPDATE_HOST", service.updateHost());
    env.insert("BRIVANTA_REPORT_HOST", service.reportHost());
    env.insert("BRIVANTA_EXTRA_CA", service.caFile());
    env.remove("BRIVANTA_DEBUG");
    QProcess notifier;
    notifier.setProcessEnvironment(env);
    notifier.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    notifier.start(TestUtil::binary("src/app/BrivantaOrder"), {});
    ASSERT_TRUE(notifier.waitForStarted());
    const auto stop = qScopeGuard([&] {
        if (notifier.state() != QProcess::NotRunning) {
            ::kill(pid_t(notifier.processId()), SIGTERM);
            if (!notifier.waitForFinished(10000))
                notifier.kill();
        }
    });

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
    const QByteArray ini = TestUtil::readFile(root + "/config/Velbrook/BrivantaOrder/setting.ini");
    EXPECT_TRUE(ini.contains("LoginPhone=010-1234-5678"));
    EXPECT_TRUE(ini.contains("ShopId=shop-1001"));
    EXPECT_TRUE(notifier.state() == QProcess::Running);
    // The window is gone from the screen once the shop is signed in.
    EXPECT_TRUE(TestUtil::waitFor([&] {
        return xdotool(x.display, {"search", "--onlyvisible", "--class", "BrivantaOrder"})
            .isEmpty();
    }));
}
