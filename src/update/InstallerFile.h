#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The installer file: each download goes to a folder of its own in the temporary folder,
// <program>Setup.XXXXXX, made new for us alone (0700), as the file <program>Setup. No fixed
// name in a shared folder is ever used, so nothing another user leaves there can block or
// replace an update. The file is made anew as our own regular file (never through a link),
// readable and writable by us only, and locked while it is written. When it cannot be made so,
// no file made here is left.
namespace InstallerFile {
// A new private folder and the path of the installer file in it; empty with error when the
// folder cannot be made. Folders of ours that earlier downloads left (none writes into them
// any more) are removed first.
QString NewPath(const QString& programName, QString* error);
bool Create(const QString& path, QFile* file, QString* error);
// Removes the file and, when NewPath made it, its folder.
void Remove(const QString& path);
// The download folders of ours in the temporary folder for programName.
QStringList Folders(const QString& programName);
} // namespace InstallerFile
