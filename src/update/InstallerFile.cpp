#include "update/InstallerFile.h"

#include "platform/Paths.h"
#include "update/UpdatePlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QString systemError(const char* what) {
    return QLatin1String(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}
// A folder NewPath made for the file named name: <name>.XXXXXX.
bool ownFolderFor(const QString& folder, const QString& name) {
    const QString base = QFileInfo(folder).fileName();
    return base.size() == name.size() + 7 && base.startsWith(name + QLatin1Char('.'));
}

// No download writes into the folder's file any more: it is missing or can be locked.
bool unused(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
} // namespace

namespace InstallerFile {
QStringList Folders(const QString& programName) {
    const QString name = UpdatePlaces::InstallerName(programName);
    QStringList folders;
    const QFileInfoList found =
        QDir(Paths::TempDir())
            .entryInfoList({name + QStringLiteral(".*")}, QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : found)
        if (!f.isSymLink() && f.ownerId() == ::getuid() && ownFolderFor(f.filePath(), name))
            folders << f.filePath();
    return folders;
}

QString NewPath(const QString& programName, QString* error) {
    const QString name = UpdatePlaces::InstallerName(programName);
    for (const QString& folder : Folders(programName))
        if (unused(folder + QLatin1Char('/') + name))
            Remove(folder + QLatin1Char('/') + name);
    QTemporaryDir dir(Paths::TempDir() + name + QStringLiteral(".XXXXXX"));
    if (!dir.isValid()) {
        *error = QStringLiteral("cannot make a folder for the installer: ") + dir.errorString();
        return {};
    }
    dir.setAutoRemove(false);
    return dir.path() + QLatin1Char('/') + name;
}

void Remove(const QString& path) {
    QFile::remove(path);
    const QString folder = QFileInfo(path).path();
    if (ownFolderFor(folder, QFileInfo(path).fileName()))
        QDir().rmdir(folder);
}

bool Create(const QString& path, QFile* file, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        *error = systemError("cannot remove the old installer file");
        return false;
    }
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError("cannot create the installer file");
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = systemError("cannot lock the installer file");
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }
    return true;
}
} // namespace InstallerFile
