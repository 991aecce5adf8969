#pragma once

#include <QFile>
#include <QString>

// A file made anew as our own regular file for writing (never through a link, never a file
// someone else left there), readable and writable by us only, and locked while it is open. An
// old file of that name is removed first. When it cannot be made so, no file made here is left.
namespace ExclusiveFile {
bool Create(const QString& path, QFile* file, QString* error);
// No one writes into the file any more: it is missing or can be locked.
bool Unused(const QString& path);
// The file or folder belongs to this process's user.
bool IsOwn(const QString& path);
} // namespace ExclusiveFile
