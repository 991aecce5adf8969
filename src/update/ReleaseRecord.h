#pragma once

#include <QString>
#include <QStringList>

// What an installation remembers of the releases it saw, in release.ini of its data folder:
// the highest manifest serial it accepted (an older manifest replayed later is refused) and
// the versions it rolled back from (never installed again).
class ReleaseRecord {
public:
    explicit ReleaseRecord(const QString& dataFolder);

    // 0 when none was accepted yet.
    qint64 HighestSerial() const;
    // Raises the highest serial to serial; false when it could not be written.
    bool AcceptSerial(qint64 serial);
    QStringList RolledBack() const;
    bool AddRolledBack(const QString& version);

private:
    QString FPath;
};
