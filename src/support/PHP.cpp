/*
 * Small string, date and file helpers that keep no state between calls. explode builds on
 * str_replace and filesize on file_exists, so a change to either base function reaches both. The
 * time comes from IClock and the program's paths from Paths.
 */
#include "support/PHP.h"

#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace PHP {
// Replaces the letters handled below and copies other characters unchanged: "H:i" at five past
// nine gives "09:05". There is no escape, so a backslash is copied and the letter after it is
// still replaced.
QString date(const QString& format) {
    const QDateTime now = IClock::instance()->now();
    const QDate d = now.date();
    const QTime t = now.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString out;
    for (const QChar c : format) {
        switch (c.unicode()) {
        case 'Y':
            out += QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            break;
        case 'y':
            out += two(d.year() % 100);
            break;
        case 'm':
            out += two(d.month());
            break;
        case 'd':
            out += two(d.day());
            break;
        case 'j':
            out += QString::number(d.day());
            break;
        case 'H':
            out += two(t.hour());
            break;
        case 'i':
            out += two(t.minute());
            break;
        case 's':
            out += two(t.second());
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString php_server(const QString& name) {
    if (name == QLatin1String("PHP_SELF") || name == QLatin1String("SCRIPT_FILENAME"))
        return Paths::AppFile();
    if (name == QLatin1String("DOCUMENT_ROOT")) {
        const QString dir = Paths::AppDir();
        return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    }
    // An unknown name is shown to the user in a message box before the empty result is returned.
    ShowMessage(QStringLiteral("Unkown Command php_server:") + name);
    return {};
}

QString str_replace(const QString& search, const QString& replace, const QString& subject) {
    // Qt finds an empty search text at every position and would insert the replacement between all
    // characters.
    if (search.isEmpty())
        return subject;
    QString out = subject;
    return out.replace(search, replace, Qt::CaseSensitive);
}

QStringList explode(const QString& delimiter, const QString& text) {
    // The pieces are the lines of the text with every delimiter made a line break: CR, LF and
    // CR LF all end a line, and a break at the very end starts no further piece.
    const QString s = str_replace(delimiter, QStringLiteral("\n"), text);
    QStringList pieces;
    qsizetype start = 0;
    const qsizetype n = s.size();
    // With "," as delimiter, "a,,b," gives "a", "" and "b": an empty piece in the middle is kept,
    // the one after the last delimiter is not. Empty text gives an empty list.
    while (start < n) {
        qsizetype end = start;
        while (end < n && s.at(end) != QLatin1Char('\n') && s.at(end) != QLatin1Char('\r'))
            ++end;
        pieces << s.mid(start, end - start);
        // CR is tested before LF so that the pair is passed as one break.
        if (end < n && s.at(end) == QLatin1Char('\r'))
            ++end;
        if (end < n && s.at(end) == QLatin1Char('\n'))
            ++end;
        start = end;
    }
    return pieces;
}

// Positions count from 0. A count of 0 means up to the end, so ("abcdef", 2, 0) gives "cdef"; a
// negative start is taken as 0, and a negative count gives an empty string.
QString substr(const QString& text, int start, int count) {
    if (start < 0)
        start = 0;
    if (count < 0 || start >= text.size())
        return {};
    return count == 0 ? text.mid(start) : text.mid(start, count);
}

// A match at the very start returns 0, so callers have to test for a value below 0 to see that
// nothing was found.
int strpos(const QString& text, const QString& needle) {
    if (needle.isEmpty())
        return -1;
    return int(text.indexOf(needle));
}

// A missing file, a folder and an empty file give the same 0.
qint64 filesize(const QString& path) {
    return file_exists(path) ? QFileInfo(path).size() : 0;
}

bool file_exists(const QString& path) {
    return QFileInfo(path).isFile();
}
} // namespace PHP
