/*
 * Helpers the tests share: they write and read files, build order events and stored sign-in
 * settings, run the event loop until a condition holds, and give a program a session under its own
 * root. sessionEnvironment and runningCopies belong together: the first puts the root's runtime
 * folder into the environment, the second finds processes in /proc by that same entry.
 */
#include "common/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace TestUtil {
QByteArray orderEvent(const QString& token, const QString& status, const QString& type,
                      const QString& orderType) {
    return QJsonDocument(QJsonObject{{QStringLiteral("token"), token},
                                     {QStringLiteral("status"), status},
                                     {QStringLiteral("type"), type},
                                     {QStringLiteral("order_type"), orderType}})
        .toJson(QJsonDocument::Compact);
}

QString storedSignInIni(const QString& extra, const QString& code) {
    // With the default phone 12345678 the line reads LoginPhone=010-1234-5678. extra is appended
    // after arg() has run, so a %1 inside it stays as it is.
    return QStringLiteral("[SET]\nAutoLogin=1\nisAdmin=1\nLoginPhone=010-%1-%2\nLoginSmsPw=%3\n")
               .arg(kSignInPhone.left(4), kSignInPhone.mid(4), code) +
           extra;
}

QString errorLog(const QString& folder) {
    QString all;
    for (const QString& f : QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files))
        all += QString::fromUtf8(readFile(folder + QLatin1Char('/') + f));
    return all;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// A file that cannot be opened reads as empty, the same as an empty one; runningCopies relies on
// this when a process ends between the listing and the read.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        // cond is checked before the time, so it runs at least once even with a timeout of 0.
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QString makeTempDir(const QString& name) {
    const QString dir = QDir::tempPath() + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QString binary(const QString& relativePath) {
    const QString own = QStringLiteral(BO_BINARY_DIR) + QLatin1Char('/') + relativePath;
    // The peers of a cross-built test (the development service) are the native build's.
    const QString peer = QStringLiteral(BO_PEER_BINARY_DIR) + QLatin1Char('/') + relativePath;
    // The peer's path is taken only when it alone exists; when neither does, the caller gets this
    // build's own path.
    return QFileInfo::exists(own) || !QFileInfo::exists(peer) ? own : peer;
}

QString dataFile(const QString& name) {
    return QStringLiteral(BO_TEST_DATA_DIR) + QLatin1Char('/') + name;
}
QProcessEnvironment sessionEnvironment(const QString& root) {
    for (const char* d : {"config", "data", "runtime", "tmp"})
        QDir().mkpath(root + "/" + d);
    QFile::setPermissions(root + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("TMPDIR", root + "/tmp");
    env.remove("BRIVANTA_DEBUG");
    return env;
}

QList<qint64> runningCopies(const QString& program, const QString& root) {
    QList<qint64> pids;
    const QString exe = QFileInfo(program).canonicalFilePath();
    const QByteArray marker = ("XDG_RUNTIME_DIR=" + root + "/runtime").toUtf8();
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 n = pid.toLongLong(&ok);
        if (!ok || QFileInfo("/proc/" + pid + "/exe").canonicalFilePath() != exe)
            continue;
        // A copy that ended but was not yet reaped is gone.
        if (readFile("/proc/" + pid + "/stat").contains(") Z "))
            continue;
        // The entries of environ are separated by NUL and compared whole, so root /tmp/a does not
        // match a copy started under /tmp/ab. root must be spelled as it was for
        // sessionEnvironment.
        if (readFile("/proc/" + pid + "/environ").split('\0').contains(marker))
            pids << n;
    }
    return pids;
}
} // namespace TestUtil
