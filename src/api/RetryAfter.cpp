#include "api/RetryAfter.h"

#include "api/HttpDate.h"

bool RetryAfter::Applies(int httpStatus) {
    return httpStatus == 429 || httpStatus == 503;
}

qint64 RetryAfter::ParseMs(const QByteArray& value, const QDateTime& now) {
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool digits = true;
    for (char ch : v)
        digits = digits && ch >= '0' && ch <= '9';
    if (digits) {
        // Beyond any bound the caller keeps: a huge number stays huge instead of wrapping.
        if (v.size() > 9)
            return qint64(999999999) * 1000;
        return v.toLongLong() * 1000;
    }
    const QDateTime at = HttpDate::Parse(v);
    if (!at.isValid())
        return -1;
    return qMax<qint64>(0, now.msecsTo(at));
}
