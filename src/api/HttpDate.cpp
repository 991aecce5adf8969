/*
 * Turns the text of an HTTP date header into a UTC time. Parse trims the text and tries the
 * fixed-width reader first, which picks characters by position; the locale parser runs only when
 * that result is invalid. Text that fits no form gives an invalid QDateTime, so callers have to
 * check isValid.
 */
#include "api/HttpDate.h"

#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>

namespace {
// Two digits at p, or -1.
int twoDigits(const QByteArray& t, int p) {
    // No bounds check here: p + 1 must lie inside t, which imfFixdate ensures by testing the
    // length first.
    const char a = t[p], b = t[p + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// "Sun, 06 Nov 1994 08:49:37 GMT", exactly.
QDateTime imfFixdate(const QByteArray& t) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (t.size() != 29 || t.mid(3, 2) != ", " || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' ||
        t[19] != ':' || t[22] != ':' || !t.endsWith(" GMT"))
        return {};
    int weekday = 0;
    while (weekday < 7 && t.left(3) != days[weekday])
        ++weekday;
    int month = 0;
    while (month < 12 && t.mid(8, 3) != months[month])
        ++month;
    // The year is read as two pairs: 1994 gives 19 and 94, joined below as 19 * 100 + 94.
    const int day = twoDigits(t, 5), hundreds = twoDigits(t, 12), years = twoDigits(t, 14);
    const int hour = twoDigits(t, 17), minute = twoDigits(t, 20), second = twoDigits(t, 23);
    if (weekday == 7 || month == 12 || day < 0 || hundreds < 0 || years < 0 || hour < 0 ||
        minute < 0 || second < 0)
        return {};
    const QDate date(hundreds * 100 + years, month + 1, day);
    const QTime time(hour, minute, second);
    // Well-formed digits can still name 31 Feb or hour 24; those end here.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

// The two obsolete forms, which no service we meet sends.
QDateTime obsolete(const QString& text) {
    static const char* const formats[] = {
        "dddd, dd-MMM-yyyy HH:mm:ss 'GMT'", // RFC 850, its two-digit year widened below
        "ddd MMM d HH:mm:ss yyyy",          // asctime
    };
    // Collapses runs of spaces, so asctime's padded day in "Nov  6" matches the single space in
    // the format.
    QString simplified = text.simplified();
    // RFC 850 has two-digit years: 00-76 read as 20xx, the rest as 19xx (no later than 50 years
    // from now, as HTTP asks).
    static const QRegularExpression rfc850(QStringLiteral("^(\\w+, \\d\\d-\\w{3}-)(\\d\\d)( .*)$"));
    const QRegularExpressionMatch m = rfc850.match(simplified);
    if (m.hasMatch()) {
        // "94" becomes 1994 and "26" becomes 2026, the four digits that yyyy needs.
        const int yy = m.captured(2).toInt();
        simplified =
            m.captured(1) + QString::number(yy < 77 ? 2000 + yy : 1900 + yy) + m.captured(3);
    }
    const QLocale c = QLocale::c();
    for (const char* format : formats) {
        QDateTime t = c.toDateTime(simplified, QLatin1String(format));
        if (!t.isValid())
            continue;
        // Keeps the clock reading and only changes its zone: 08:49:37 stays 08:49:37, now in UTC.
        t.setTimeZone(QTimeZone::utc());
        return t;
    }
    return {};
}
} // namespace

QDateTime HttpDate::Parse(const QByteArray& text) {
    const QByteArray t = text.trimmed();
    const QDateTime fixed = imfFixdate(t);
    return fixed.isValid() ? fixed : obsolete(QString::fromLatin1(t));
}
