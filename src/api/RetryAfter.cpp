#include "api/RetryAfter.h"

#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>

namespace {
// The three date forms HTTP/1.1 accepts (RFC 9110 5.6.7), all in GMT.
QDateTime httpDate(const QString& text) {
    static const char* const formats[] = {
        "ddd, dd MMM yyyy HH:mm:ss 'GMT'",  // IMF-fixdate, the one senders use
        "dddd, dd-MMM-yyyy HH:mm:ss 'GMT'", // RFC 850, its two-digit year widened below
        "ddd MMM d HH:mm:ss yyyy",          // asctime
    };
    QString simplified = text.simplified();
    // RFC 850 has two-digit years: 00-76 read as 20xx, the rest as 19xx (no later than 50 years
    // from now, as HTTP asks).
    static const QRegularExpression rfc850(QStringLiteral("^(\\w+, \\d\\d-\\w{3}-)(\\d\\d)( .*)$"));
    const QRegularExpressionMatch m = rfc850.match(simplified);
    if (m.hasMatch()) {
        const int yy = m.captured(2).toInt();
        simplified =
            m.captured(1) + QString::number(yy < 77 ? 2000 + yy : 1900 + yy) + m.captured(3);
    }
    const QLocale c = QLocale::c();
    for (const char* format : formats) {
        QDateTime t = c.toDateTime(simplified, QLatin1String(format));
        if (!t.isValid())
            continue;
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
