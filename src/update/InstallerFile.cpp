/*
 * Gives each download a fresh folder in the temporary folder and clears away what earlier
 * downloads left. NewPath looks up the old folders, drops those whose file is unused, then makes a
 * new one; Create later makes the file at that path, and Remove takes file and folder away. No
 * list of the folders is kept: they are recognised by name and ownership.
 */
#include "update/InstallerFile.h"

#include "platform/ExclusiveFile.h"
#include "platform/Paths.h"
#include "update/UpdatePlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// A folder NewPath made for the file named name: <name>.XXXXXX.
bool ownFolderFor(const QString& folder, const QString& name) {
    const QString base = QFileInfo(folder).fileName();
    // Seven is the dot plus the six characters QTemporaryDir puts in place of XXXXXX: a name of 10
    // characters needs a folder name of 17.
    return base.size() == name.size() + 7 && base.startsWith(name + QLatin1Char('.'));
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
        if (!f.isSymLink() && ExclusiveFile::IsOwn(f.filePath()) &&
            ownFolderFor(f.filePath(), name))
            folders << f.filePath();
    return folders;
}

QString NewPath(const QString& programName, QString* error) {
    const QString name = UpdatePlaces::InstallerName(programName);
    for (const QString& folder : Folders(programName))
        if (ExclusiveFile::Unused(folder + QLatin1Char('/') + name))
            Remove(folder + QLatin1Char('/') + name);
    QTemporaryDir dir(Paths::TempDir() + name + QStringLiteral(".XXXXXX"));
    if (!dir.isValid()) {
        *error = QStringLiteral("cannot make a folder for the installer: ") + dir.errorString();
        return {};
    }
    // Otherwise the folder would be deleted when dir goes out of scope, and the returned path
    // would lead nowhere.
    dir.setAutoRemove(false);
    return dir.path() + QLatin1Char('/') + name;
}

void Remove(const QString& path) {
    // The file goes first, since rmdir takes an empty folder only.
    QFile::remove(path);
    const QString folder = QFileInfo(path).path();
    if (ownFolderFor(folder, QFileInfo(path).fileName()))
        QDir().rmdir(folder);
}

bool Create(const QString& path, QFile* file, QString* error) {
    return ExclusiveFile::Create(path, file, error);
}
} // namespace InstallerFile
