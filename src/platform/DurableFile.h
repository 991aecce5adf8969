#pragma once

#include <QByteArray>
#include <QString>

// A file replaced whole: the new content goes to a temporary file in the same folder, is flushed
// to disk and renamed over the old file, so a crash or a full disk leaves either the old or the
// new file, never a torn one.
namespace DurableFile {
// ownerOnly makes the file readable by its owner only; otherwise an existing file keeps its
// permissions. beforeReplace (tests) runs between the flush and the rename. False with the
// reason in error.
bool Replace(const QString& path, const QByteArray& content, bool ownerOnly,
             void (*beforeReplace)(), QString* error);
// Moves a file over another by rename, so a program that still starts sees the one file or the
// other, never half of one; across file systems by a copy beside the target first. False with
// the system's reason in why.
bool MoveOver(const QString& from, const QString& to, QString* why);
} // namespace DurableFile
