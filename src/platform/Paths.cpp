/*
 * Works out the folders and files the program uses from the XDG variables, with fallbacks under
 * the home folder, and finds a runtime folder that only the current user can enter. The other path
 * functions just return names and create nothing; FindRuntimeDir can make folders, through
 * makeParents and privateFolder. RuntimeDir and RuntimeDirError share one result, kept for the
 * life of the process even when it is a failure, while FindRuntimeDir looks again at each call.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString xdgDir(const char* var, const char* fallbackUnderHome) {
    const QByteArray v = qgetenv(var);
    // A relative value counts as unset: XDG_CONFIG_HOME=conf still gives ~/.config, so the result
    // does not depend on the working directory.
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return QDir::cleanPath(QString::fromLocal8Bit(v));
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray hostName() {
    char name[256] = {};
    // One byte of the zeroed array is held back from the call, so the name ends with a zero even
    // when it is cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// Missing folders of an absolute path, each made 0700.
bool makeParents(const QByteArray& dir, QString* why) {
    // Goes one past the last index so that the full path is made too: /a/b gives /a at i = 2 and
    // /a/b at i = 4.
    for (qsizetype i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir.at(i) != '/')
            continue;
        const QByteArray part = dir.left(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            *why = QStringLiteral("cannot create ") + QFile::decodeName(part) +
                   QStringLiteral(": ") + errnoText();
            return false;
        }
    }
    return true;
}

// A folder that is this user's alone: a real folder (no link), owned by this user, without
// access for others (taken away when it has some). Made 0700 when missing and create is set.
bool privateFolder(const QByteArray& dir, bool create, QString* why) {
    const QString name = QFile::decodeName(dir);
    if (create && ::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot create ") + name + QStringLiteral(": ") + errnoText();
        return false;
    }
    struct stat st;
    // lstat looks at a link itself, not at its target, so a link fails the folder test below.
    if (::lstat(dir.constData(), &st) != 0) {
        *why = QStringLiteral("cannot reach ") + name + QStringLiteral(": ") + errnoText();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = name + QStringLiteral(" is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = name + QStringLiteral(" belongs to another user (uid %1)").arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(dir.constData(), 0700) != 0) {
        *why = QStringLiteral("cannot close ") + name + QStringLiteral(": ") + errnoText();
        return false;
    }
    return true;
}

struct Runtime {
    QString dir;
    QString error;
};

const Runtime& runtime() {
    static const Runtime found = [] {
        Runtime r;
        r.dir = Paths::FindRuntimeDir(&r.error);
        return r;
    }();
    return found;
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
QString RuntimeDir() {
    return runtime().dir;
}
QString RuntimeDirError() {
    return runtime().error;
}
QString FindRuntimeDir(QString* error) {
    error->clear();
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/')) {
        QString why;
        // A folder named by the variable is checked but not made; why it was refused is kept in
        // case the fallback fails too.
        if (privateFolder(xdg, false, &why))
            return QDir::cleanPath(QFile::decodeName(xdg));
        *error = QStringLiteral("XDG_RUNTIME_DIR refused: ") + why + QStringLiteral("; ");
    }
    // In the user's own home, so nobody else can plant it first; one per machine for a home
    // shared by several.
    const QString cache = xdgDir("XDG_CACHE_HOME", ".cache");
    // A slash in the host name would add a folder level that makeParents does not create.
    const QString dir =
        cache + QStringLiteral("/Velbrook/runtime-") +
        QString::fromLocal8Bit(hostName()).replace(QLatin1Char('/'), QLatin1Char('_'));
    QString why;
    if (!makeParents(QFile::encodeName(cache + QStringLiteral("/Velbrook")), &why) ||
        !privateFolder(QFile::encodeName(dir), true, &why)) {
        *error += why;
        return {};
    }
    // The fallback worked, so the refusal of XDG_RUNTIME_DIR is no error any more.
    error->clear();
    return dir;
}
QString TempDir() {
    return QDir::tempPath() + QLatin1Char('/');
}
QString AppDir() {
    // Qt knows the program's path only once the application object exists; before that the
    // kernel's link to the executable is resolved.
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
