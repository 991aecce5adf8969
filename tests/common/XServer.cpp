/*
 * Runs a private Xvfb and works on it through command-line tools: each query, click or picture
 * starts a short process with DISPLAY set to this server and blocks until that ends. start() has
 * to succeed first, because it fills display, which the other calls read. The window calls build
 * on each other: visibleWindows() lists, windowSize() measures, programWindows() filters, and
 * waitForWindow() repeats this until a new window fits.
 */
#include "XServer.h"

#include "TestUtil.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <xcb/xcb.h>

XServer::~XServer() {
    // Clients end before the server, while their display still exists. Each is asked to end first
    // and killed only after 5 s.
    for (auto& c : clients) {
        c->terminate();
        if (!c->waitForFinished(5000)) {
            c->kill();
            c->waitForFinished(2000);
        }
    }
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(2000);
    }
}

bool XServer::available() {
    return !QStandardPaths::findExecutable("Xvfb").isEmpty() &&
           !QStandardPaths::findExecutable("xdotool").isEmpty();
}

bool XServer::start(const QString& folder) {
    // A server can lose its display to another one starting or ending on the machine at the same
    // time (its socket taken or removed), or end at once: such a server is ended and a fresh
    // one started.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Set inside the wait, because the wait also succeeds when the server dies; its result
        // alone would not tell the two apart.
        bool holds = false;
        if (startOnce(folder))
            TestUtil::waitFor(
                [&] { return (holds = holdsDisplay()) || server.state() != QProcess::Running; },
                5000);
        if (holds)
            return true;
        // QProcess refuses to start while its process still runs, so the old server must be gone
        // before the next attempt.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(2000);
        }
        display.clear();
    }
    return false;
}

bool XServer::holdsDisplay() const {
    // A usable display is a colon and at least one digit, such as ":7".
    if (server.state() != QProcess::Running || display.size() < 2)
        return false;
    // A lock of this display that names another process: that server has it now.
    bool numbered = false;
    const int number = display.mid(1).toInt(&numbered);
    if (!numbered)
        return false;
    // For display :7 this is /tmp/.X7-lock, which holds the process id of the server as padded
    // text. The id can be compared with ours because the shell in startOnce() uses exec, so Xvfb
    // keeps the shell's id. A missing or empty lock decides nothing and leaves it to the
    // connection below.
    const QByteArray lock =
        TestUtil::readFile(QStringLiteral("/tmp/.X%1-lock").arg(number)).trimmed();
    if (!lock.isEmpty() && lock.toLongLong() != server.processId())
        return false;
    // A client connects as the program will (libxcb, the socket of DISPLAY), and is answered.
    const QByteArray name = display.toLatin1();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for, and
    // the object is released in both cases.
    const bool answered = xcb_connection_has_error(c) == 0 && xcb_get_setup(c) != nullptr;
    xcb_disconnect(c);
    return answered && server.state() == QProcess::Running;
}

bool XServer::startOnce(const QString& folder) {
    const QString displayFile = folder + "/display";
    // A number left by an earlier attempt would end the wait below at once and name the wrong
    // display.
    QFile::remove(displayFile);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Xvfb writes the display it chose to file descriptor 3. Without -noreset it would reset when
    // the check's client leaves, and drop a client that connects meanwhile.
    server.start("/bin/sh", {"-c",
                             "exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset "
                             "3>\"$1\"",
                             "sh", displayFile});
    if (!server.waitForStarted(5000))
        return false;
    if (!TestUtil::waitFor(
            [&] {
                // The wait also ends when the process does, so an Xvfb that fails early does not
                // cost the full 15 s.
                return server.state() != QProcess::Running ||
                       TestUtil::readFile(displayFile).trimmed().size() > 0;
            },
            15000))
        return false;
    display = ":" + QString::fromLatin1(TestUtil::readFile(displayFile).trimmed());
    return server.state() == QProcess::Running && display.size() > 1;
}

QString XServer::xdotool(const QStringList& args, bool* ok) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    // waitForFinished() is also false when xdotool could not be started. Callers that pass no ok,
    // such as visibleWindows(), see a failure only as missing output.
    const bool done = p.waitForFinished(10000) && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList XServer::visibleWindows(const QString& windowClass) const {
    return xdotool({"search", "--onlyvisible", "--class", windowClass})
        .split('\n', Qt::SkipEmptyParts);
}

QSize XServer::windowSize(const QString& window) const {
    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    // Without a match, for instance when the window closed in the meantime, the size is the
    // invalid QSize().
    const QRegularExpressionMatch m =
        QRegularExpression("WIDTH=(\\d+)\\nHEIGHT=(\\d+)").match(geometry);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

QStringList XServer::programWindows(QSize size) const {
    QStringList found;
    // The default size is invalid and means no filter; the windows are then not measured at all.
    for (const QString& w : visibleWindows(QStringLiteral("BrivantaOrder")))
        if (!size.isValid() || windowSize(w) == size)
            found << w;
    return found;
}

QString XServer::waitForWindow(const std::function<bool(QSize)>& fits, const QStringList& known,
                               int timeoutMs, const QProcess* program) const {
    QString found;
    TestUtil::waitFor(
        [&] {
            for (const QString& w : programWindows())
                if (!known.contains(w) && fits(windowSize(w))) {
                    found = w;
                    return true;
                }
            // True here only ends the wait: found stays empty, which tells the caller that no
            // window came. The windows are looked at first, so a fitting one still counts when the
            // program has just ended.
            return program && program->state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

QString XServer::waitForWindow(QSize size, const QStringList& known, int timeoutMs,
                               const QProcess* program) const {
    return waitForWindow([size](QSize s) { return s == size; }, known, timeoutMs, program);
}

bool XServer::click(const QString& window, QPoint at, int button) const {
    bool ok = false;
    // Move and click go in one xdotool call, so the click follows the move directly; the point
    // counts from the window's own corner.
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
             "click", QString::number(button)},
            &ok);
    return ok;
}

QImage XServer::grab(const QString& window) const {
    // xdotool() cannot serve as a model for the output here: it decodes and trims it as text,
    // which would spoil the bytes of a PNG.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start("import", {"-window", window, "png:-"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

bool XServer::startClient(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    auto client = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    // No session bus: nothing is announced outside this server.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    client->setProcessEnvironment(env);
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(program, args);
    if (!client->waitForStarted(5000))
        return false;
    // Kept for the destructor to end; a client that did not start is dropped with its unique_ptr
    // above.
    clients.push_back(std::move(client));
    return true;
}
