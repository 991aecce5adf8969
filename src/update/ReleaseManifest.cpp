/*
 * Holds a release manifest as the texts the answer gave and offers them in three ways: as the
 * exact bytes a signature covers, as a check of their form, and as typed values. FromAnswer fills
 * the fields, CanonicalText serves the signature check, and IsWellFormed should pass before the
 * typed getters are relied on, since they report no error themselves.
 */
#include "update/ReleaseManifest.h"

#include "update/DottedVersion.h"

#include <QRegularExpression>

#include <limits>

namespace {
// A whole number written the one way it is written: no sign, no leading zero.
bool plainNumber(const QString& text, qint64 max, qint64* value) {
    // Eighteen digits always fit a qint64, so the conversion cannot overflow. "0" and "100" match;
    // "007", "+5" and an empty text do not.
    static const QRegularExpression form(QStringLiteral("^(0|[1-9]\\d{0,17})$"));
    if (!form.match(text).hasMatch())
        return false;
    *value = text.toLongLong();
    return *value <= max;
}

const char* const kExpiryFormat = "yyyy-MM-dd'T'HH:mm:ss'Z'";
} // namespace

// The values stay text on purpose of the signature: a number read and written again might differ
// from the signed spelling.
ReleaseManifest ReleaseManifest::FromAnswer(const VersionAnswer& answer) {
    ReleaseManifest m;
    m.Product = answer.Value(QStringLiteral("Product"));
    m.Version = answer.Value(QStringLiteral("Version"));
    m.FileSize = answer.Value(QStringLiteral("FileSize"));
    m.Sha512 = answer.Value(QStringLiteral("Sha512"));
    m.ExecOption = answer.Value(QStringLiteral("ExecOption"));
    m.Serial = answer.Value(QStringLiteral("Serial"));
    m.Rollout = answer.Value(QStringLiteral("Rollout"));
    m.Expires = answer.Value(QStringLiteral("Expires"));
    m.Rollback = answer.Value(QStringLiteral("Rollback"));
    m.Replaces = answer.Value(QStringLiteral("Replaces"));
    return m;
}

// These bytes must equal the signed ones, so the heading, the order of the fields and each line
// end are fixed; changing one makes existing signatures fail. The Replaces line is there only when
// it has a value, so a manifest without it ends after Rollback.
QByteArray ReleaseManifest::CanonicalText() const {
    const QString text =
        QStringLiteral("BrivantaOrder release manifest 1\n") + QStringLiteral("Product=") +
        Product + QStringLiteral("\nVersion=") + Version + QStringLiteral("\nFileSize=") +
        FileSize + QStringLiteral("\nSha512=") + Sha512 + QStringLiteral("\nExecOption=") +
        ExecOption + QStringLiteral("\nSerial=") + Serial + QStringLiteral("\nRollout=") + Rollout +
        QStringLiteral("\nExpires=") + Expires + QStringLiteral("\nRollback=") + Rollback +
        QLatin1Char('\n') +
        (Replaces.isEmpty() ? QString()
                            : QStringLiteral("Replaces=") + Replaces + QLatin1Char('\n'));
    return text.toUtf8();
}

bool ReleaseManifest::IsWellFormed(QString* why) const {
    static const QRegularExpression sha512(QStringLiteral("^[0-9a-f]{128}$"));
    qint64 n = 0;
    // Writes the field and its value to why without a null test, so callers must pass a string.
    const auto fail = [why](const char* field, const QString& value) {
        *why = QLatin1String(field) + QStringLiteral(" \"") + value + QStringLiteral("\"");
        return false;
    };
    if (Product.isEmpty())
        return fail("Product", Product);
    if (!DottedVersion::IsValid(Version))
        return fail("Version", Version);
    // The number itself is dropped; n only satisfies the call. With this maximum the 18 digits are
    // the real bound.
    if (!plainNumber(FileSize, std::numeric_limits<qint64>::max(), &n))
        return fail("FileSize", FileSize);
    if (!sha512.match(Sha512).hasMatch())
        return fail("Sha512", Sha512);
    if (!plainNumber(Serial, std::numeric_limits<qint64>::max(), &n))
        return fail("Serial", Serial);
    // A whole percentage from 0 to 100, both ends allowed.
    if (!plainNumber(Rollout, 100, &n))
        return fail("Rollout", Rollout);
    if (!expiry().isValid())
        return fail("Expires", Expires);
    if (Rollback != QLatin1String("0") && Rollback != QLatin1String("1"))
        return fail("Rollback", Rollback);
    // A rollback names what it replaces; single blanks between versions, one spelling only.
    const QStringList replaced = replaces();
    // Joining the parts again shows stray blanks: "1.2  1.1" comes back with one blank and
    // differs. An empty Replaces joins to an empty text and passes unless this is a rollback.
    if ((isRollback() && replaced.isEmpty()) || replaced.join(QLatin1Char(' ')) != Replaces)
        return fail("Replaces", Replaces);
    for (const QString& v : replaced)
        if (!DottedVersion::IsValid(v))
            return fail("Replaces", Replaces);
    return true;
}

QStringList ReleaseManifest::replaces() const {
    // Without SkipEmptyParts an empty text would give a list of one empty string, and the test for
    // a rollback that names nothing would miss it.
    return Replaces.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

qint64 ReleaseManifest::size() const {
    // toLongLong gives 0 for a text that is no number, which looks like a real size of 0.
    return FileSize.toLongLong();
}

qint64 ReleaseManifest::serial() const {
    return Serial.toLongLong();
}

int ReleaseManifest::rolloutShare() const {
    return Rollout.toInt();
}

QDateTime ReleaseManifest::expiry() const {
    // Converted to UTC first, because the format prints a fixed Z whatever the zone.
    // "2030-01-01T09:00:00+09:00" parses, but reads back as "2030-01-01T00:00:00Z" and is turned
    // down.
    const QDateTime t = QDateTime::fromString(Expires, Qt::ISODate).toUTC();
    // Only the one spelling: a text that reads back differently is not it.
    return t.isValid() && t.toString(QLatin1String(kExpiryFormat)) == Expires ? t : QDateTime();
}
