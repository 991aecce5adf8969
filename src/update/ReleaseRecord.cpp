/*
 * Stores two facts in release.ini: a serial that only rises and a list of versions that only
 * grows. Each call opens the file again, so the object itself holds nothing but the path.
 */
#include "update/ReleaseRecord.h"

#include "settings/IniFile.h"

namespace {
const QString kSection = QStringLiteral("Release");
} // namespace

ReleaseRecord::ReleaseRecord(const QString& dataFolder)
    : FPath(dataFolder + QStringLiteral("/release.ini")) {}

qint64 ReleaseRecord::HighestSerial() const {
    bool ok = false;
    const qint64 serial =
        IniFile(FPath).ReadString(kSection, QStringLiteral("Serial"), QString()).toLongLong(&ok);
    // A missing, unreadable, overflowing or negative value counts as 0, below every valid serial.
    return ok && serial > 0 ? serial : 0;
}

bool ReleaseRecord::AcceptSerial(qint64 serial) {
    // True here means there is nothing to store, not that the serial is new.
    if (serial <= HighestSerial())
        return true;
    return IniFile(FPath).WriteString(kSection, QStringLiteral("Serial"), QString::number(serial));
}

QStringList ReleaseRecord::RolledBack() const {
    return IniFile(FPath)
        .ReadString(kSection, QStringLiteral("RolledBack"), QString())
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool ReleaseRecord::AddRolledBack(const QString& version) {
    QStringList versions = RolledBack();
    if (versions.contains(version))
        return true;
    versions << version;
    return IniFile(FPath).WriteString(kSection, QStringLiteral("RolledBack"),
                                      versions.join(QLatin1Char(' ')));
}
