#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A secret for a program the notifier starts never goes on its command line, where every local
// user's ps reads it: it goes into a file of this user alone (0600) in the private runtime
// folder, whose path is the argument; the program reads the file and deletes it.
namespace SecretHandOver {
// A new file holding the secret; empty text on failure (*error says why).
QString Write(const QByteArray& secret, QString* error);
// The file's content, the file deleted; nothing when it is not a regular file of this user that
// only this user can read (a planted or widened file is not trusted).
std::optional<QByteArray> Take(const QString& path, QString* error);
// Starts program with the arguments option and the file's path; a failed start removes the file.
bool StartDetached(const QString& program, const QString& option, const QByteArray& secret,
                   QString* error);
} // namespace SecretHandOver
