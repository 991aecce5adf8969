#pragma once

#include "update/VersionAnswer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The signed part of a version answer: every value the programs act on, each exactly as the
// answer carries it (lines Product, Version, FileSize, Sha512, ExecOption, Serial, Rollout,
// Expires, Rollback, Replaces). The answer's Signature is an Ed25519 signature of
// CanonicalText().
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
    // A rollback release: the versions it replaces, separated by blanks; it is taken only
    // where one of them is installed.
    QString Replaces;

    static ReleaseManifest FromAnswer(const VersionAnswer& answer);
    // A fixed first line, then "Name=value\n" for every field in the order above, Replaces only
    // when it is not empty (so a manifest without it reads as before). No value can hold a
    // line break (the answer is split at them), so the text has one reading only.
    QByteArray CanonicalText() const;
    // false with the first malformed field named in why.
    bool IsWellFormed(QString* why) const;

    // The parsed values of a well-formed manifest.
    qint64 size() const;
    qint64 serial() const;
    int rolloutShare() const;
    QDateTime expiry() const;
    bool isRollback() const { return Rollback == QLatin1String("1"); }
    QStringList replaces() const;
};
