#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Asking a printer on a device file for its status, and who may open such a file.
namespace StatusLink {
// The next byte readable on fd within timeoutMs, or -1 when none came (or the line hung up).
int ReadOneByte(int fd, int timeoutMs);
// True for a character device (a printer port), false for a plain file or nothing.
bool IsCharacterDevice(const QString& path);
// Opens the device for reading and writing, sends each request in turn and waits up to
// timeoutMs for a one-byte answer to each; stops at the first that gets none. A device that
// cannot be opened that way answers nothing.
QByteArray AskDevice(const QString& path, const QList<QByteArray>& requests, int timeoutMs);
// True when the file exists but this user may not open it for writing.
bool WriteRefused(const QString& path);
// The name of the group that owns the file (its number when the name is unknown), or empty
// text when the file is not there.
QString OwnerGroup(const QString& path);
} // namespace StatusLink
