#include "api/RetryAfter.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace {
// The three date forms HTTP/1.1 accepts (RFC 9110 5.6.7), all in GMT.
QDateTime httpDate(const QString& text) {
    static const char* const formats[] = {
        "ddd, dd MMM yyyy HH:mm:ss 'GMT'", // IMF-fixdate, the one senders use
        "dddd, dd-MMM-yy HH:mm:ss 'GMT'",  // RFC 850
        "ddd MMM d HH:mm:ss yyyy",         // asctime
    };
    const QLocale c = QLocale::c();
    const QString simplified = text.simplified();
    for (const char* format : formats) {
        QDateTime t = c.toDateTime(simplified, QLatin1String(format));
        if (!t.isValid())
            continue;
        // Two-digit years of RFC 850 read as 19xx; a date 50 years on is meant as this century.
        if (t.date().year() < 1970)
            t = t.addYears(100);
        t.setTimeZone(QTimeZone::utc());
        return t;
    }
    return {};
}
} // namespace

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
    const QDateTime at = httpDate(QString::fromLatin1(v));
    if (!at.isValid())
        return -1;
    return qMax<qint64>(0, now.msecsTo(at));
}
