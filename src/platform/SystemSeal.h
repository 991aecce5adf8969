#pragma once

#include <QByteArray>
#include <QString>

// The system's own per-user data protection (DPAPI on Windows): bytes sealed for the signed-in
// user, which only that user on that machine can open. No key of the program's own exists.
namespace SystemSeal {
bool Seal(const QByteArray& plain, QByteArray* sealed, QString* error);
bool Open(const QByteArray& sealed, QByteArray* plain, QString* error);
} // namespace SystemSeal
