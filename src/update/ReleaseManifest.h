#pragma once

#include "update/VersionAnswer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The signed part of a version answer: every value the programs act on, each exactly as the
// answer carries it (lines Product, Version, FileSize, Sha512, ExecOption, Serial, Rollout,
// Expires, Rollback). The answer's Signature is an Ed25519 signature of CanonicalText().
struct ReleaseManifest {
    QString Product;
    QString Version;
    QString FileSize;
    // The installer's SHA-512 digest, 128 lower-case hexadecimal digits.
    QString Sha512;
    QString ExecOption;
    // Grows with every publication.
    QString Serial;
    // The share of installations that take the release, 0 to 100.
    QString Rollout;
    // UTC, as 2026-12-31T23:59:59Z.
    QString Expires;
    // "1" for a deliberate rollback release (it may be older than the installed version).
    QString Rollback;

    static ReleaseManifest FromAnswer(const VersionAnswer& answer);
    // A fixed first line, then "Name=value\n" for every field in the order above. No value can
    // hold a line break (the answer is split at them), so the text has one reading only.
    QByteArray CanonicalText() const;
    // false with the first malformed field named in why.
    bool IsWellFormed(QString* why) const;

    // The parsed values of a well-formed manifest.
    qint64 size() const;
    qint64 serial() const;
    int rolloutShare() const;
    QDateTime expiry() const;
    bool isRollback() const { return Rollback == QLatin1String("1"); }
};
