#pragma once

#include <QByteArray>
#include <QDateTime>

// The service's time, read from the Date header of its answers: shop PCs often keep a wrong
// clock, and what was missed while away is measured on the service's clock. Until an answer
// came, the PC's clock stands in.
class TServiceClock {
public:
    // A difference beyond this is written to the error log, once.
    static constexpr qint64 kSkewNoteMs = 2 * 60 * 1000;

    // An answer's Date header (RFC 7231); anything unreadable is ignored.
    static void Observe(const QByteArray& dateHeader);
    // Now on the service's clock (UTC).
    static QDateTime Now();
    // The service's clock minus the PC's.
    static qint64 SkewMs();
    // Forgets what was observed (tests).
    static void Reset();
};
