#pragma once

#include <QString>

// Sealing of the stored credentials: "enc1:" + base64(nonce 12 | AES-256-GCM ciphertext | tag 16)
// with a per-user key of 32 random bytes, kept by the desktop keyring or in a file of mode 0600
// outside the data folder (SealingKey).
namespace ProtectedValue {
QString Protect(const QString& plain);
// A value without the prefix is a plain value from an older file and comes back unchanged;
// one that cannot be opened comes back empty (and is logged without its content).
QString Unprotect(const QString& stored);
bool IsProtected(const QString& stored);
} // namespace ProtectedValue
