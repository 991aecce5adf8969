/*
 * Appends timed entries to a daily log file and posts error reports to the service as a web form.
 * The settings for both sit in one instance behind a mutex, which is held for a whole log write
 * but only long enough to copy the settings for a report. A report is built from the copy, posted
 * while a local event loop waits for the reply, and then entered in the log. The mutex is not
 * recursive, so code that holds it must not call back into the class's locking methods.
 */
#include "support/ErrorManager.h"

#include "platform/BuildSettings.h"
#include "platform/IClock.h"
#include "platform/Paths.h"
#include "platform/SystemMemory.h"
#include "platform/TlsConfig.h"
#include "support/Velbrook_Lib.h"
#include "support/WriteFailureNote.h"
#include "support/uDebugWin.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {
struct Manager {
    QString FURL;
    QString FPath;
    QString FAppName;
};

// The instance and the lock that keeps entries from different threads whole.
QMutex managerMutex;
std::unique_ptr<Manager> manager;

// A report post is short; a host that does not answer must not hold the sender for long.
constexpr int kSendTimeoutMs = 15000;

// Hands out a copy, so the caller works without the lock and a Reset on another thread cannot pull
// the strings away. With no instance the copy is empty, which is why Path and AppName then return
// empty strings.
Manager snapshot(bool* exists) {
    QMutexLocker lock(&managerMutex);
    *exists = manager != nullptr;
    return manager ? *manager : Manager{};
}

QString localIp() {
    // With several adapters the first suitable address in the system's order wins; the loopback
    // address stands in when there is none.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

QString environmentText() {
    using Velbrook_Lib::SizeToText;
    const SystemMemory::Figures m = SystemMemory::Read();
    const QString text = QStringLiteral("OS : ") + QSysInfo::prettyProductName() +
                         QStringLiteral(" ") + QStringLiteral(" / IP : ") + localIp() +
                         QStringLiteral(" / Free Physical : ") + SizeToText(m.freePhys) +
                         QStringLiteral(" / Free Virtual : ") + SizeToText(m.freeVirt) +
                         QStringLiteral(" / Total Physical : ") + SizeToText(m.totalPhys) +
                         QStringLiteral(" / Total Virtual : ") + SizeToText(m.totalVirt);
    return text.trimmed();
}
} // namespace

void TErrorManager::UseErrorManager() {
    QMutexLocker lock(&managerMutex);
    // Tested under the lock, so two threads cannot both create an instance. A repeated call keeps
    // the existing one, including a folder given to SetPath.
    if (manager)
        return;
    manager = std::make_unique<Manager>();
    manager->FAppName = QStringLiteral("BrivantaOrder");
    // Over TLS with the certificate verified: a report names the shop, its address and the
    // program's stack, which a lying DNS or a hostile network must not collect.
    manager->FURL = QStringLiteral("https://") + BuildSettings::reportHost() +
                    QStringLiteral("/api/android_exception_api/log_write.php");
    manager->FPath = Paths::LogDir();
}

bool TErrorManager::Exists() {
    QMutexLocker lock(&managerMutex);
    return manager != nullptr;
}

QString TErrorManager::Path() {
    bool exists = false;
    return snapshot(&exists).FPath;
}

QString TErrorManager::AppName() {
    bool exists = false;
    return snapshot(&exists).FAppName;
}

// Log joins folder and file name without a separator, so the closing slash is added here when
// absent: "logs" becomes "logs/".
void TErrorManager::SetPath(const QString& path) {
    QMutexLocker lock(&managerMutex);
    if (manager)
        manager->FPath = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void TErrorManager::Reset() {
    QMutexLocker lock(&managerMutex);
    manager.reset();
}

void TErrorManager::LogAndTrace(const QString& Msg) {
    TDebugWindow::Add(Msg);
    Log(Msg);
}

void TErrorManager::Log(const QString& Msg) {
    // Held for the whole write so entries from several threads never interleave.
    QMutexLocker lock(&managerMutex);
    if (!manager)
        return;
    const QString dir = manager->FPath;
    // Checked on every entry, as the folder may vanish while the program runs. The failure notes
    // below are made with managerMutex held, so Note must not lead back into Log, or the thread
    // would block on itself.
    if (!Velbrook_Lib::ForceDirs(dir)) {
        WriteFailureNote::Note(QStringLiteral("cannot create the log folder ") + dir);
        return;
    }
    // One clock reading serves both file name and entry time, so an entry taken at 23:59:59 cannot
    // land in the next day's file.
    const QDateTime now = IClock::instance()->now();
    const QString file = dir + now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        WriteFailureNote::Note(QStringLiteral("cannot open ") + file + QStringLiteral(": ") +
                               f.errorString());
        return;
    }
    const QByteArray line =
        (now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" >> ") + Msg).toUtf8() + "\r\n";
    // The length is compared in UTF-8 bytes, not characters. QFile buffers, so a full disk may
    // show only at the flush, even though write accepted everything.
    if (f.write(line) != line.size() || !f.flush())
        WriteFailureNote::Note(QStringLiteral("cannot write ") + file + QStringLiteral(": ") +
                               f.errorString());
}

// AppName takes managerMutex, so this must not be called with the lock held.
QList<QPair<QString, QString>> TErrorManager::ReportFields(const QString& Msg) {
    QString log = Msg;
    // Trimmed of blanks and line breaks at both ends: the field ends with the last line.
    log = log.trimmed();
    return {
        {QStringLiteral("package"), AppName()},
        {QStringLiteral("version"), Velbrook_Lib::GetAppVersion()},
        {QStringLiteral("device"), Velbrook_Lib::GetWindowsName()},
        {QStringLiteral("env"), environmentText()},
        {QStringLiteral("log"), log},
    };
}

void TErrorManager::Send(const QString& Msg) {
    bool exists = false;
    const Manager m = snapshot(&exists);
    if (!exists)
        return;

    QByteArray body;
    for (const auto& [name, value] : ReportFields(Msg)) {
        if (!body.isEmpty())
            body += '&';
        // Values are percent-encoded so that text in the log cannot split the form: "a&b=1"
        // travels as "a%26b%3D1". The names are plain ASCII literals and need no encoding.
        body += name.toLatin1() + '=' + QUrl::toPercentEncoding(value);
    }

    // A fresh client on the sending thread; the post is synchronous for the sender.
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(m.FURL)};
    req.setHeader(QNetworkRequest::ContentTypeHeader,
                  QStringLiteral("application/x-www-form-urlencoded"));
    // When it expires the request is aborted, which also emits finished and so ends the wait
    // below.
    req.setTransferTimeout(kSendTimeoutMs);
    req.setSslConfiguration(TlsConfig::ServiceConfiguration());
    // Declared after nam, so the reply is destroyed before the manager that created it.
    std::unique_ptr<QNetworkReply> reply(nam.post(req, body));
    // Events of this thread are still handled during the wait, so other slots can run before Send
    // returns. The isFinished test matters because a finished signal emitted before exec would
    // leave nothing to quit the loop.
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400)
        return;
    // Log takes the lock itself, which works because snapshot has already released it. The marker
    // shares the line with the time, and the report text starts on the next.
    Log(QStringLiteral("[SendError]\r\n") + Msg.trimmed());
}
