#pragma once

#include "update/VersionAnswer.h"

#include <QString>

// Whether a downloaded installer is the one the answer announces: the file's MD5 digest in
// lower-case hex equal to Hash and its decimal size equal to FileSize, both as exact texts
// (upper-case digits or a leading zero never match), and, when a signing key is in force, a
// valid Signature of the file.
namespace InstallerCheck {
enum class Result { Match, DigestMismatch, SizeMismatch, SignatureMismatch, Unreadable };

// The bound of the download: FileSize when it is a size the check can accept, else 0 (no
// file can match, so none is fetched).
qint64 AnnouncedSize(const VersionAnswer& answer);

// Digest and signature are taken from the file in blocks: memory does not grow with its size.
Result Check(const QString& path, const VersionAnswer& answer, QString* reason = nullptr);
} // namespace InstallerCheck
