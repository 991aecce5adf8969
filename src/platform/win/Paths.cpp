#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>

#include <shlobj.h>

namespace {
QString knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    QString result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)))
        result = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return result;
}

QString moduleFile() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    return n ? QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(n))) : QString();
}
} // namespace

namespace Paths {
// The roaming application data (CSIDL_APPDATA); %APPDATA% when the shell has no answer.
QString AppDataDir() {
    const QString dir = knownFolder(FOLDERID_RoamingAppData);
    if (!dir.isEmpty())
        return dir;
    return QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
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
// The stored codes are sealed by the system (DPAPI): there is no key of our own.
QString KeyFile() {
    return {};
}
// The user's own temporary folder serves: Windows makes it per user.
QString RuntimeDir() {
    static const QString dir = QDir::cleanPath(TempDir());
    return dir;
}
QString RuntimeDirError() {
    return {};
}
QString FindRuntimeDir(QString* error) {
    error->clear();
    return QDir::cleanPath(TempDir());
}
// GetTempPath in its long form, with the trailing separator.
QString TempDir() {
    wchar_t shortPath[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, shortPath);
    if (n == 0 || n > MAX_PATH)
        return QDir::tempPath() + QLatin1Char('/');
    wchar_t longPath[MAX_PATH * 4];
    const DWORD m = GetLongPathNameW(shortPath, longPath, DWORD(std::size(longPath)));
    QString path = (m > 0 && m < std::size(longPath)) ? QString::fromWCharArray(longPath, int(m))
                                                      : QString::fromWCharArray(shortPath, int(n));
    path = QDir::fromNativeSeparators(path);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}
QString AppDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QString file = moduleFile();
    return file.left(file.lastIndexOf(QLatin1Char('/')));
}
QString AppFile() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return moduleFile();
}
} // namespace Paths
