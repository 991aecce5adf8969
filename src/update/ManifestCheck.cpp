/*
 * Decides whether a version answer may be installed, is already installed or is refused. The
 * checks run in a fixed order and the first that fails ends with its reason: signature, form,
 * product, expiry, serial, rolled-back versions, then the order of versions. ReleaseRecord carries
 * the highest serial and the rolled-back versions from one check to the next.
 */
#include "update/ManifestCheck.h"

#include "platform/IClock.h"
#include "update/DottedVersion.h"
#include "update/ReleaseRecord.h"
#include "update/UpdateSignature.h"

namespace {
ManifestOutcome refused(const QString& reason) {
    return ManifestOutcome{ManifestVerdict::Refused, reason, {}};
}
} // namespace

namespace ManifestCheck {
ManifestOutcome Check(const VersionAnswer& answer, const QString& product, const QString& installed,
                      const QString& dataFolder) {
    return Check(answer, product, installed, dataFolder, UpdateSignature::PublicKeys());
}

ManifestOutcome Check(const VersionAnswer& answer, const QString& product, const QString& installed,
                      const QString& dataFolder, const QStringList& keys) {
    if (keys.isEmpty())
        return refused(QStringLiteral("no update signing key: the manifest cannot be verified"));
    // Parsing only copies texts. No field is acted on until the signature over all of them holds,
    // so this order must stay.
    const ReleaseManifest m = ReleaseManifest::FromAnswer(answer);
    if (!UpdateSignature::VerifyAny(m.CanonicalText(), answer.Value(QStringLiteral("Signature")),
                                    keys))
        return refused(QStringLiteral("the manifest's signature is missing or not valid"));
    QString why;
    if (!m.IsWellFormed(&why))
        return refused(QStringLiteral("the manifest is malformed: ") + why);
    if (m.Product != product)
        return refused(QStringLiteral("the manifest is for ") + m.Product +
                       QStringLiteral(", not ") + product);
    // As the host's clock says: a PC whose clock is wrong neither keeps an expired release
    // alive nor refuses a current one.
    const QDateTime now =
        answer.hostTime().isValid() ? answer.hostTime() : IClock::instance()->now();
    // A manifest whose expiry equals the present moment counts as expired.
    if (m.expiry() <= now)
        return refused(QStringLiteral("the manifest expired at ") + m.Expires);
    ReleaseRecord record(dataFolder);
    const qint64 highest = record.HighestSerial();
    // An equal serial passes, so the same manifest can be checked again: with 41 recorded, 40 is
    // refused while 41 and 42 go on.
    if (m.serial() < highest)
        return refused(QStringLiteral("the manifest's serial %1 is lower than %2 accepted before")
                           .arg(m.serial())
                           .arg(highest));
    record.AcceptSerial(m.serial());
    if (record.RolledBack().contains(m.Version))
        return refused(QStringLiteral("version ") + m.Version +
                       QStringLiteral(" was rolled back on this installation"));
    // With 1.4.0 installed, 1.5.0 goes straight to Install and 1.4.0 is Current, whatever the
    // rollback flag says. 1.3.0 needs the flag and 1.4.0 among the versions it replaces.
    const int order = DottedVersion::Compare(m.Version, installed);
    if (order == 0)
        return ManifestOutcome{ManifestVerdict::Current, QString(), m};
    if (order < 0 && !m.isRollback())
        return refused(QStringLiteral("version ") + m.Version +
                       QStringLiteral(" is not newer than the installed ") + installed);
    if (order < 0 && !m.replaces().contains(installed))
        return refused(QStringLiteral("the rollback to ") + m.Version +
                       QStringLiteral(" replaces ") + m.Replaces +
                       QStringLiteral(", never the installed ") + installed);
    return ManifestOutcome{ManifestVerdict::Install, QString(), m};
}
} // namespace ManifestCheck
