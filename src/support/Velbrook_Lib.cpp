#include "support/Velbrook_Lib.h"

#include "platform/BuildSettings.h"
#include "platform/IClock.h"
#include "support/Errors.h"
#include "support/PHP.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <charconv>
#include <exception>

namespace {
// Shortest round-trip digits with "." and never an exponent.
QString shortestText(double x) {
    // The largest double has 309 digits before the point, so the fixed form fits; the fallback
    // below is for a conversion that reports an error.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QString::number(x, 'g', QLocale::FloatingPointShortest);
    return QString::fromLatin1(buf, r.ptr - buf);
}
} // namespace

namespace Velbrook_Lib {
// Sets dashes in numbers that begin with "01": "01012345678" becomes "010-1234-5678", and ten
// digits are split 3-3-4. Other numbers come back without dashes.
QString FormatPhone(const QString& text) {
    QString d = text;
    d.remove(QLatin1Char('-'));
    if (d.isEmpty())
        return {};
    if (!d.startsWith(QLatin1String("01")))
        return d;
    // Too many digits: the text is cut as it was given, to 13 characters, the length of eleven
    // digits with two dashes.
    if (d.size() >= 12)
        return text.left(13);
    const QChar dash = QLatin1Char('-');
    switch (d.size()) {
    case 4:
        return d.mid(0, 3) + dash + d.mid(3, 1);
    case 7:
        return d.mid(0, 3) + dash + d.mid(3, 3) + dash + d.mid(6, 1);
    case 10:
        return d.mid(0, 3) + dash + d.mid(3, 3) + dash + d.mid(6, 4);
    case 11:
        return d.mid(0, 3) + dash + d.mid(3, 4) + dash + d.mid(7, 4);
    // Lengths in between keep the text with whatever dashes it has, so "010-12" stays as it is.
    default:
        return text;
    }
}

QString DigitsOnly(const QString& text) {
    QString out;
    for (const QChar c : text.trimmed())
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    return out;
}

QStringList SplitByLength(const QString& text, int n) {
    // A width below 1 would never advance; treat it as 1.
    if (n < 1)
        n = 1;
    // The last piece may be shorter: "abcde" with width 2 gives "ab", "cd" and "e". Empty text
    // gives no pieces.
    QStringList pieces;
    for (qsizetype i = 0; i < text.size(); i += n)
        pieces << text.mid(i, n);
    return pieces;
}

QString PadRight(const QString& text, int width) {
    // Text that is too long is returned whole, so columns built from it can shift.
    if (text.size() >= width)
        return text;
    return text + QString(width - text.size(), QLatin1Char(' '));
}

// The index counts from 0. An index out of range gives an empty string, just like an empty piece,
// so the two cannot be told apart. Line breaks in the text separate pieces as well, because
// explode treats them as delimiters.
QString GetToken(const QString& delimiter, const QString& text, int index) {
    try {
        const QStringList pieces = PHP::explode(delimiter, text);
        if (index < 0 || index >= pieces.size())
            return {};
        return pieces.at(index);
    } catch (const std::exception&) {
        return {};
    }
}

bool InList(const QString& text, const QStringList& values) {
    return values.contains(text, Qt::CaseSensitive);
}

bool ForceDirs(const QString& path) {
    QString p = path;
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    // Only absolute paths (with their drive on Windows): a relative one would depend on the
    // current folder.
    if (!QDir::isAbsolutePath(p) || p.startsWith(QLatin1Char(':')))
        return false;
    // The usual case, a folder that is there, in one look instead of one per level.
    if (QFileInfo(p).isDir())
        return true;
    for (qsizetype i = 1; i < p.size(); ++i) {
        if (p.at(i) != QLatin1Char('/'))
            continue;
        const QString prefix = p.left(i);
        if (QFileInfo(prefix).isDir())
            continue;
        // Another process may have made it meanwhile; only a folder that still is not there fails.
        if (!QDir().mkdir(prefix) && !QFileInfo(prefix).isDir())
            return false;
    }
    return true;
}

// Looks at the folder itself and does not enter subfolders. The result counts the files it tried
// to remove, including those whose removal failed.
int DeleteOldFiles(const QString& folder, int days, const QString& mask) {
    // "*.*" is every file, with or without an extension, as on the original platform.
    const QString filter = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {filter}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return 0;
    const QDateTime limit = IClock::instance()->now().addDays(-days);
    int tried = 0;
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            continue;
        // With 0 days the age is not tested, so a file dated in the future goes as well. Otherwise
        // a file modified exactly at the limit stays.
        if (days == 0 || entry.lastModified() < limit) {
            QFile::remove(entry.absoluteFilePath());
            ++tried;
        }
    }
    return tried;
}

QString FileMD5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileCreateError("Cannot open file \"" + path.toStdString() + "\". " +
                              file.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reads the file through the hash piece by piece, so a large one is not loaded whole. A read
    // error throws the same type as a failed open, so callers need a single handler.
    if (!hash.addData(&file))
        throw FileCreateError("Cannot read file \"" + path.toStdString() + "\". " +
                              file.errorString().toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

bool IsVistaOrLater() {
    return true;
}

QString GetWindowsName() {
    return QStringLiteral("wvUnknown");
}

QString GetAppVersion() {
    const QString version = BuildSettings::version();
    // The text starts with a blank so it can follow a name directly: version "1.0" gives " Ver
    // 1.0".
    return version.isEmpty() ? QString() : QStringLiteral(" Ver ") + version;
}

// Each limit belongs to the larger unit: 1023 gives "1023B", 1024 gives "1KB" and 1536 gives
// "1.50KB".
QString SizeToText(double bytes) {
    constexpr double KB = 1024.0;
    constexpr double MB = 1048576.0;
    constexpr double GB = 1073741824.0;
    if (bytes < KB)
        return shortestText(bytes) + QLatin1Char('B');
    if (bytes < MB)
        return FloatText2(bytes / KB) + QStringLiteral("KB");
    if (bytes < GB)
        return FloatText2(bytes / MB) + QStringLiteral("MB");
    return FloatText2(bytes / GB) + QStringLiteral("GB");
}

QString FloatText2(double x) {
    QString text = shortestText(x);
    const int dot = PHP::strpos(text, QStringLiteral("."));
    if (dot < 0)
        return text;
    // The zeros make sure two decimals exist before the cut: 1.5 becomes "1.5000" and then "1.50".
    // Further digits are cut, not rounded, so 1.999 gives "1.99"; whole numbers have already
    // returned without decimals.
    text += QStringLiteral("000");
    return PHP::substr(text, 0, dot + 3);
}
} // namespace Velbrook_Lib
