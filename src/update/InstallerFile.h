#pragma once

#include <QFile>
#include <QString>

// The installer file in the temporary folder. It is made anew as our own regular file
// (never through a link, never a file someone else left there), readable and writable by us
// only, and locked while it is written. A fresh file also leaves an installer that still runs
// from the old one untouched. When it cannot be made so, no file made here is left.
namespace InstallerFile {
bool Create(const QString& path, QFile* file, QString* error);
} // namespace InstallerFile
