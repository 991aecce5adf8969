#pragma once

#include "update/ReleaseManifest.h"
#include "update/VersionAnswer.h"

#include <QString>

// What both update roads decide from a version answer, before they use any of its values.
enum class ManifestVerdict {
    // A verified release newer than the installed version (or a deliberate rollback).
    Install,
    // A verified release of the installed version: nothing to do.
    Current,
    // Not to be used at all; reason says why.
    Refused
};

struct ManifestOutcome {
    ManifestVerdict verdict = ManifestVerdict::Refused;
    QString reason;
    // The verified values; only meaningful unless refused.
    ReleaseManifest manifest;
};

namespace ManifestCheck {
// Verifies the signature with the keys in force, then refuses a malformed manifest, another
// product's, one expired on the update host's clock (its Date header; the PC's only when the
// host sent none), a serial lower than the highest accepted in dataFolder, a version rolled
// back from there, and a version not newer than installed unless it is a rollback release
// that names the installed version among those it replaces. A manifest that passes up to the
// serial raises the recorded serial.
ManifestOutcome Check(const VersionAnswer& answer, const QString& product, const QString& installed,
                      const QString& dataFolder);
ManifestOutcome Check(const VersionAnswer& answer, const QString& product, const QString& installed,
                      const QString& dataFolder, const QStringList& keys);
} // namespace ManifestCheck
