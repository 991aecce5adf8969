#pragma once

#include "update/ReleaseManifest.h"
#include "update/VersionAnswer.h"

#include <QString>

// Whether a downloaded installer is the one announced: the file's MD5 digest in lower-case hex
// equal to the answer's Hash and its decimal size equal to FileSize, both as exact texts
// (upper-case digits or a leading zero never match), and its SHA-512 digest equal to the signed
// manifest's Sha512, which binds the file to the signature.
namespace InstallerCheck {
enum class Result { Match, DigestMismatch, SizeMismatch, Sha512Mismatch, Unreadable };

// The bound of the download: FileSize when it is a size the check can accept, else 0 (no
// file can match, so none is fetched).
qint64 AnnouncedSize(const VersionAnswer& answer);

// Both digests are taken from the file in blocks: memory does not grow with its size.
Result Check(const QString& path, const VersionAnswer& answer, const ReleaseManifest& manifest,
             QString* reason = nullptr);
} // namespace InstallerCheck
