#pragma once

#include "update/VersionAnswer.h"

#include <QString>

// Whether a downloaded installer is the one the answer announces: FileMD5 equal to Hash and
// the decimal size equal to FileSize, both as exact texts (upper-case digits or a leading zero
// never match), and, when a signing key is in force, a valid Signature of the file.
namespace InstallerCheck {
enum class Result { Match, DigestMismatch, SizeMismatch, SignatureMismatch, Unreadable };

// A signed installer is read whole; anything larger is refused.
constexpr qint64 kMaxSignedBytes = 512LL * 1024 * 1024;

Result Check(const QString& path, const VersionAnswer& answer, QString* reason = nullptr);
} // namespace InstallerCheck
