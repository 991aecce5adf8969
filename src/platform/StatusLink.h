#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Asking a printer on a device file for its status, and who may open such a file.
namespace StatusLink {
// The next byte readable on fd within timeoutMs, or -1 when none came (or the line hung up).
int ReadOneByte(int fd, int timeoutMs);
// Hands every byte of data to the non-blocking fd within timeoutMs; false with the reason in
// error (when given) otherwise.
bool WriteAll(int fd, const QByteArray& data, int timeoutMs, QString* error = nullptr);
// Sends each request in turn on the non-blocking fd and waits up to timeoutMs for a one-byte
// answer to each; stops at the first that gets none. Bytes that were waiting beforehand are
// dropped first: a late answer to an earlier request must not pass for this one.
QByteArray AskOn(int fd, const QList<QByteArray>& requests, int timeoutMs);
// True for a character device (a printer port), false for a plain file or nothing.
bool IsCharacterDevice(const QString& path);
// Opens the device for reading and writing and asks it as AskOn does. A device that cannot be
// opened that way answers nothing.
QByteArray AskDevice(const QString& path, const QList<QByteArray>& requests, int timeoutMs);
// True when the file exists but this user may not open it for writing.
bool WriteRefused(const QString& path);
// The name of the group that owns the file (its number when the name is unknown), or empty
// text when the file is not there.
QString OwnerGroup(const QString& path);
// The login name of this process's user (its number when it has none).
QString UserName();
// Opens the printer's device file for writing without waiting (a missing file is made only when
// create is set); -1 with the reason in error otherwise.
int OpenForWriting(const QString& path, bool create, QString* error);
// Closes what OpenForWriting opened; false with the reason in error when the close failed.
bool Close(int fd, QString* error);
} // namespace StatusLink
