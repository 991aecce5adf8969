/*
 * Runs the service program as a child process and drives it over one local TCP connection. start()
 * reads the addresses and key the child prints, then connects to its admin port; stop() undoes
 * both and removes the folder. Nearly every other method builds one text line and sends it through
 * command(), which waits for one answer line, so calls block and never overlap on the connection.
 * ok() and count() wrap command() for yes/no and numeric results. Failures leave their reason in
 * the shared error string, which a later success does not clear.
 */
#include "common/DevService.h"

#include "common/PeerProcess.h"
#include "common/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>

namespace {
// The wait for "ready" and the admin connection each get this allowance separately, so start() as
// a whole can take longer than 20 s.
constexpr int kStartMs = 20000;
constexpr int kCommandMs = 20000;

// Only clearEnvironment() reads this list. It has to name each variable that exportEnvironment()
// sets, or a value would outlive the test that set it.
const char* const kEnvNames[] = {"BRIVANTA_WEB_HOST",    "BRIVANTA_ORDER_HOST",
                                 "BRIVANTA_UPDATE_HOST", "BRIVANTA_REPORT_HOST",
                                 "BRIVANTA_EXTRA_CA",    "BRIVANTA_UPDATE_PUBKEY"};

// Only kinds with a number in their wording use arg; for the others it is ignored. There is no
// default case, so a compiler that checks enum switches can point out a new Fault without words
// here.
QString faultWords(DevService::Fault fault, int arg) {
    switch (fault) {
    case DevService::Slow:
        return QStringLiteral("slow %1").arg(arg);
    case DevService::Status:
        return QStringLiteral("status %1").arg(arg);
    case DevService::Errors:
        return QStringLiteral("errors");
    case DevService::Broken:
        return QStringLiteral("broken");
    case DevService::Truncated:
        return QStringLiteral("truncated");
    case DevService::Cut:
        return QStringLiteral("cut");
    case DevService::HangUp:
        return QStringLiteral("hangup");
    case DevService::Padded:
        return QStringLiteral("pad %1").arg(arg);
    case DevService::Nested:
        return QStringLiteral("nest %1").arg(arg);
    case DevService::Drip:
        return QStringLiteral("drip %1").arg(arg);
    case DevService::Rate:
        return QStringLiteral("rate %1").arg(arg);
    }
    // Reached only with a value outside the enum.
    return {};
}

// Builds the optional words between "fault" and the kind, each with its own trailing space so that
// none, one or both fit. setFault(Slow, 3000, "order", 1) becomes "fault n=1 on=order slow 3000";
// without a limit or a target it is just "fault slow 3000".
QString scope(const QString& on, int times) {
    QString s;
    if (times > 0)
        s += QStringLiteral("n=%1 ").arg(times);
    if (!on.isEmpty())
        s += QStringLiteral("on=") + on + QLatin1Char(' ');
    return s;
}
} // namespace

// Defined here and not in the header, where PeerProcess and QTcpSocket are only declared: the
// unique_ptr members need the complete types to destroy them.
DevService::DevService() = default;

DevService::~DevService() {
    stop();
}

// May be called again on a running service: the old one is ended first and the new one gets a
// fresh folder. Each failure path sets error before stop(), because stop() destroys the process
// and socket that the error texts are read from.
bool DevService::start() {
    stop();
    const QString program = TestUtil::binary(QStringLiteral("tools/devservice/devservice"));
    if (!QFileInfo::exists(program)) {
        error = QStringLiteral("not built: ") + program;
        return false;
    }
    // The process id keeps parallel test programs apart, the serial number keeps several services
    // within one program apart.
    static int serial = 0;
    folder = TestUtil::makeTempDir(
        QStringLiteral("devservice-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial));
    process = std::make_unique<PeerProcess>();
    if (!process->start(program, {QStringLiteral("--stdin"), QStringLiteral("--dir"), folder},
                        kStartMs)) {
        error = QStringLiteral("cannot start: ") + process->errorString();
        stop();
        return false;
    }
    // "devservice <what> <value>" lines up to "devservice ready".
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Buffered lines are used up before the check for an ended process below, so an "error"
        // line already received is reported in its own words.
        while (process->canReadLine()) {
            // value() gives an empty string for a missing word, so a short line cannot index past
            // the list.
            const QStringList w = QString::fromUtf8(process->readLine()).trimmed().split(' ');
            const QString what = w.value(1);
            if (what == QLatin1String("ready")) {
                admin = std::make_unique<QTcpSocket>();
                // The "admin" line must have come before "ready", as the address is used here.
                const QStringList hp = adminHost.split(QLatin1Char(':'));
                admin->connectToHost(hp.value(0), quint16(hp.value(1).toUInt()));
                if (!admin->waitForConnected(kStartMs)) {
                    error = QStringLiteral("admin port: ") + admin->errorString();
                    stop();
                    return false;
                }
                return true;
            }
            if (what == QLatin1String("error")) {
                error = w.mid(2).join(QLatin1Char(' '));
                stop();
                return false;
            }
            // The CA path is joined again because it may contain spaces. The key is cut after the
            // first "=" only, so Base64 padding survives: "BRIVANTA_UPDATE_PUBKEY=abc=" gives
            // "abc=".
            if (what == QLatin1String("web"))
                web = w.value(2);
            else if (what == QLatin1String("order"))
                order = w.value(2);
            else if (what == QLatin1String("update"))
                update = w.value(2);
            else if (what == QLatin1String("report"))
                report = w.value(2);
            else if (what == QLatin1String("admin"))
                adminHost = w.value(2);
            else if (what == QLatin1String("ca"))
                ca = w.mid(2).join(QLatin1Char(' '));
            else if (what == QLatin1String("env") &&
                     w.value(2).startsWith(QLatin1String("BRIVANTA_UPDATE_PUBKEY=")))
                key = w.value(2).mid(w.value(2).indexOf(QLatin1Char('=')) + 1);
        }
        if (!process->isRunning() || t.elapsed() > kStartMs) {
            error = QStringLiteral("the service did not become ready");
            stop();
            return false;
        }
        // A short wait, so that the end of the process or the deadline is noticed soon even when
        // nothing is printed.
        process->waitForReadyRead(200);
    }
}

// Can be called repeatedly; with no process left it returns false. The folder goes last, once the
// process that uses it has ended.
bool DevService::stop() {
    admin.reset();
    bool clean = false;
    if (process) {
        // End of input stops it; a service that hangs is ended the hard way.
        clean = process->finish(5000);
        process.reset();
    }
    // The check matters: a QDir made from an empty path means the current directory, which would
    // then be removed.
    if (!folder.isEmpty()) {
        QDir(folder).removeRecursively();
        folder.clear();
    }
    return clean;
}

bool DevService::isRunning() const {
    return process && process->isRunning();
}

// Call after start(), as the addresses are empty before it. stop() leaves these variables set, so
// they point at an ended service until clearEnvironment().
void DevService::exportEnvironment() const {
    qputenv("BRIVANTA_WEB_HOST", web.toUtf8());
    qputenv("BRIVANTA_ORDER_HOST", order.toUtf8());
    qputenv("BRIVANTA_UPDATE_HOST", update.toUtf8());
    qputenv("BRIVANTA_REPORT_HOST", report.toUtf8());
    qputenv("BRIVANTA_EXTRA_CA", ca.toUtf8());
    qputenv("BRIVANTA_UPDATE_PUBKEY", key.toUtf8());
}

void DevService::addTo(QProcessEnvironment& env) const {
    env.insert("BRIVANTA_WEB_HOST", web);
    env.insert("BRIVANTA_ORDER_HOST", order);
    env.insert("BRIVANTA_UPDATE_HOST", update);
    env.insert("BRIVANTA_REPORT_HOST", report);
    env.insert("BRIVANTA_EXTRA_CA", ca);
}

void DevService::clearEnvironment() {
    for (const char* name : kEnvNames)
        qunsetenv(name);
}

// On failure answer is left untouched. The line break is added here, so line itself must not
// contain one.
bool DevService::command(const QString& line, QString* answer) {
    if (!admin || admin->state() != QAbstractSocket::ConnectedState) {
        error = QStringLiteral("the service is not running");
        return false;
    }
    admin->write(line.toUtf8() + '\n');
    QElapsedTimer t;
    t.start();
    // A long answer, such as the list of requests, can arrive in pieces; only a complete line ends
    // the wait.
    while (!admin->canReadLine()) {
        if (t.elapsed() > kCommandMs || !admin->waitForReadyRead(kCommandMs)) {
            // Names the command word only, keeping a whole pushed message out of the error text.
            error = QStringLiteral("no answer to ") + line.section(QLatin1Char(' '), 0, 0);
            return false;
        }
    }
    const QString text = QString::fromUtf8(admin->readLine()).trimmed();
    // Anything but "ok" alone or "ok" and a space counts as a refusal, and its full text becomes
    // the error.
    if (text != QLatin1String("ok") && !text.startsWith(QLatin1String("ok "))) {
        error = text;
        return false;
    }
    // Skips "ok" and the space: "ok 1 4" gives "1 4", a bare "ok" gives an empty string.
    if (answer)
        *answer = text.mid(3);
    return true;
}

// word counts from 0 in the answer after "ok". A failed command or a word that is no number gives
// -1, which stays distinct from 0 sockets reached.
int DevService::count(const QString& line, int word) {
    QString answer;
    if (!command(line, &answer))
        return -1;
    // This flag hides the member ok() inside the function.
    bool ok = false;
    const int n = answer.section(QLatin1Char(' '), word, word).toInt(&ok);
    return ok ? n : -1;
}

bool DevService::setFault(Fault fault, int arg, const QString& on, int times) {
    return ok(QStringLiteral("fault ") + scope(on, times) + faultWords(fault, arg));
}

// Base64 keeps a body with spaces or line breaks in one word of the command line.
bool DevService::answerWith(const QByteArray& body, const QString& on, int times) {
    return ok(QStringLiteral("fault ") + scope(on, times) + QStringLiteral("body ") +
              QString::fromLatin1(body.toBase64()));
}

bool DevService::clearFaults() {
    return ok(QStringLiteral("fault none"));
}

bool DevService::setCharset(const QString& charset) {
    return ok(QStringLiteral("charset ") + (charset.isEmpty() ? QStringLiteral("none") : charset));
}

bool DevService::setCertificate(Certificate certificate) {
    // Indexed by the enum value, so the names must stay in the order of Certificate, one for each
    // enumerator.
    static const char* const names[] = {"normal", "otherhost", "untrusted"};
    return ok(QStringLiteral("cert ") + QLatin1String(names[certificate]));
}

int DevService::push(const QString& shopId, const QByteArray& message) {
    return count(QStringLiteral("push ") + shopId + QLatin1Char(' ') + QString::fromUtf8(message));
}

int DevService::pushBinary(const QString& shopId, const QByteArray& message) {
    return count(QStringLiteral("pushbin ") + shopId + QLatin1Char(' ') +
                 QString::fromUtf8(message));
}

int DevService::pushSplit(const QString& shopId, const QByteArray& message, int parts) {
    // The message is appended after the arg() calls, so a "%1" inside it is sent as it stands.
    return count(QStringLiteral("pushsplit %1 %2 ").arg(shopId).arg(parts) +
                 QString::fromUtf8(message));
}

int DevService::pushBig(const QString& shopId, qint64 bytes) {
    return count(QStringLiteral("pushbig %1 %2").arg(shopId).arg(bytes));
}

// An empty list means either no codes or a failed command.
QList<int> DevService::clientCloseCodes() {
    QList<int> codes;
    QString answer;
    if (!command(QStringLiteral("closecodes"), &answer))
        return codes;
    for (const QString& c : answer.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        codes << c.toInt();
    return codes;
}

int DevService::openSockets(const QString& shopId) {
    return count(QStringLiteral("sockets ") + shopId);
}

int DevService::acceptedSockets(const QString& shopId) {
    // Takes the second number of the answer openSockets() reads the first of: with "1 4", one
    // socket is open and four were accepted.
    return count(QStringLiteral("sockets ") + shopId, 1);
}

int DevService::dropSockets(const QString& shopId) {
    return count(QStringLiteral("drop ") + shopId);
}

int DevService::closeSockets(const QString& shopId, int code) {
    return count(QStringLiteral("close %1 %2").arg(shopId).arg(code));
}

bool DevService::refuseSockets(bool on) {
    return ok(QStringLiteral("refuse ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
}

// trimmed() drops the space left when no Retry-After is given.
bool DevService::refuseSocketsWith(int status, const QString& retryAfter) {
    return ok(QStringLiteral("refuse %1 %2").arg(status).arg(retryAfter).trimmed());
}

bool DevService::setRetryAfter(const QString& value) {
    return ok(QStringLiteral("retryafter ") + (value.isEmpty() ? QStringLiteral("none") : value));
}

bool DevService::admit(int perSecond) {
    return ok(perSecond > 0 ? QStringLiteral("admit %1/s").arg(perSecond)
                            : QStringLiteral("admit off"));
}

bool DevService::hangUpSockets(bool on) {
    // Turning this off sends the same "refuse off" as refuseSockets(false).
    return ok(QStringLiteral("refuse ") + (on ? QStringLiteral("hangup") : QStringLiteral("off")));
}

bool DevService::answerPings(bool on) {
    return ok(QStringLiteral("pongs ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
}

bool DevService::setVersion(const QString& program, const QString& version) {
    return ok(QStringLiteral("version ") + program + QLatin1Char(' ') + version);
}

bool DevService::setExecOption(const QString& program, const QString& option) {
    return ok(QStringLiteral("execoption ") + program + QLatin1Char(' ') + option);
}

bool DevService::setInstaller(const QString& path) {
    return ok(QStringLiteral("installer ") + path);
}

bool DevService::setOrderStatus(const QString& token, const QString& status) {
    return ok(QStringLiteral("setstatus ") + token + QLatin1Char(' ') + status);
}

bool DevService::newOrder(const QString& token, const QString& templateToken, int minutesAgo,
                          const QString& orderType) {
    // Without an order type the last placeholder becomes empty and trimmed() removes the space
    // before it.
    return ok(QStringLiteral("neworder %1 %2 %3 %4")
                  .arg(token, templateToken)
                  .arg(minutesAgo)
                  .arg(orderType)
                  .trimmed());
}

bool DevService::setPageSize(int orders) {
    return ok(QStringLiteral("pagesize %1").arg(orders));
}

bool DevService::copyOrders(const QString& token, const QString& prefix, int count) {
    return ok(QStringLiteral("copyorders %1 %2 %3").arg(token, prefix).arg(count));
}

// A failed command leaves answer empty, which parses to an empty array; a test that polls this
// simply sees no requests yet.
QJsonArray DevService::requests() {
    QString answer;
    command(QStringLiteral("requests"), &answer);
    return QJsonDocument::fromJson(answer.toUtf8()).array();
}

QJsonArray DevService::reports() {
    QString answer;
    command(QStringLiteral("reports"), &answer);
    return QJsonDocument::fromJson(answer.toUtf8()).array();
}

bool DevService::clearRecords() {
    return ok(QStringLiteral("clear"));
}
