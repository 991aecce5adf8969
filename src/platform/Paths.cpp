/*
 * Builds the paths of the program's files from the XDG variables, Qt's standard locations and the
 * program's own place. Settings and logs hang under DataDir(), while the key file lies under the
 * separate XDG data root. LogDir() and TempDir() end in a slash for a file name to follow;
 * DataDir() does not.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString xdgDir(const char* var, const char* fallbackUnderHome) {
    const QByteArray v = qgetenv(var);
    // A relative value is ignored like an unset one: "conf" gives the fallback under home,
    // "/srv/conf/" gives "/srv/conf".
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return QDir::cleanPath(QString::fromLocal8Bit(v));
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}
} // namespace

namespace Paths {
QString AppDataDir() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}
QString DataDir() {
    return AppDataDir() + QStringLiteral("/Velbrook/BrivantaOrder");
}
QString LogDir() {
    return DataDir() + QStringLiteral("/log/");
}
QString SettingIni() {
    return DataDir() + QStringLiteral("/setting.ini");
}
QString ConfigIni() {
    return DataDir() + QStringLiteral("/config.ini");
}
QString KeyFile() {
    return xdgDir("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Velbrook/BrivantaOrder.key");
}
// The first answer holds for the life of the process, so a later change of the environment has no
// effect.
QString RuntimeDir() {
    // Looked up once: without XDG_RUNTIME_DIR, Qt warns on every look-up of its fallback.
    static const QString dir = [] {
        const QString d = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return d.isEmpty() ? QDir::tempPath() : d;
    }();
    return dir;
}
QString TempDir() {
    return QDir::tempPath() + QLatin1Char('/');
}
QString AppDir() {
    // Qt knows the program's path only while an application object exists; without one, the
    // kernel's link to the running binary is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}
QString AppFile() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
} // namespace Paths
