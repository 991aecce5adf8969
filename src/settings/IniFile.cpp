/*
 * Reads and edits an INI file directly in its bytes, so that comments, blank lines and the order
 * of untouched lines survive a write. Each read loads the whole file again, walks it line by line
 * and sorts the lines into section headers, keys and others; nothing is cached between calls.
 * Reads log a file that cannot be loaded and treat it as empty, while writes stop there, since
 * writing from empty content would lose the rest. Changed content goes out through
 * DurableFile::Replace, and FError keeps the text of a failed write.
 */
#include "settings/IniFile.h"

#include "platform/DurableFile.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {
// Anything larger is not a settings file; reading it whole for every key would only hurt.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// Shared by all IniFile objects in the process and handed to each DurableFile::Replace call; null
// unless SetBeforeReplaceHookForTests sets it.
void (*beforeReplaceHook)() = nullptr;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// One line of the file: [start, end) is its text without CR LF / LF, next is where the
// following line starts.
struct LineRef {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

enum class Kind { Other, Section, Key };

// Offsets into the file's bytes, each end exclusive. The value range is filled for Key only, and
// the name range counts only when kind is not Other.
struct Parsed {
    Kind kind = Kind::Other;
    qsizetype nameStart = 0, nameEnd = 0;
    qsizetype valueStart = 0, valueEnd = 0;
};

// Walks the lines of a file's bytes (after a UTF-8 byte-order mark).
class LineWalker {
public:
    // Keeps a reference to the bytes, so they must outlive the walker and stay unchanged during
    // the walk.
    explicit LineWalker(const QByteArray& data)
        : d(data), pos(data.startsWith("\xEF\xBB\xBF") ? 3 : 0) {}
    bool next(LineRef& line) {
        if (pos >= d.size())
            return false;
        qsizetype lf = d.indexOf('\n', pos);
        line.start = pos;
        if (lf < 0) {
            // On a last line without LF, next equals end; WriteString uses this to tell that the
            // line end is missing.
            line.end = d.size();
            line.next = d.size();
        } else {
            // For a=1 CR LF at offset 0, end is 3 and next is 5. The lf > pos test keeps an empty
            // line from looking at the byte before its start.
            line.end = lf > pos && d.at(lf - 1) == '\r' ? lf - 1 : lf;
            line.next = lf + 1;
        }
        pos = line.next;
        return true;
    }

private:
    const QByteArray& d;
    qsizetype pos;
};

void trim(const QByteArray& d, qsizetype& b, qsizetype& e) {
    while (b < e && isBlank(d.at(b)))
        ++b;
    while (e > b && isBlank(d.at(e - 1)))
        --e;
}

Parsed parse(const QByteArray& d, const LineRef& line) {
    Parsed p;
    qsizetype b = line.start, e = line.end;
    trim(d, b, e);
    if (b == e || d.at(b) == ';')
        return p;
    // Searches stay inside the line, so a huge file without "]" or "=" still reads in one pass.
    if (d.at(b) == '[') {
        // Searching from the end makes the last ] close the name, so [a]b] names a]b, and text
        // after that ] is ignored. A line without ] is still tried as a key.
        qsizetype close = e - 1;
        while (close > b && d.at(close) != ']')
            --close;
        if (close > b) {
            p.kind = Kind::Section;
            p.nameStart = b + 1;
            p.nameEnd = close;
            trim(d, p.nameStart, p.nameEnd);
            return p;
        }
    }
    // The first = splits the line, so url=a=b has the key url and the value a=b.
    const char* hit = static_cast<const char*>(std::memchr(d.constData() + b, '=', size_t(e - b)));
    if (!hit)
        return p;
    const qsizetype eq = hit - d.constData();
    p.nameStart = b;
    p.nameEnd = eq;
    trim(d, p.nameStart, p.nameEnd);
    if (p.nameStart == p.nameEnd)
        return p;
    p.kind = Kind::Key;
    p.valueStart = eq + 1;
    p.valueEnd = e;
    trim(d, p.valueStart, p.valueEnd);
    // One pair of quotes is removed after trimming, so blanks inside them survive; a lone quote is
    // only one character long and stays.
    if (p.valueEnd - p.valueStart >= 2 && d.at(p.valueStart) == '"' &&
        d.at(p.valueEnd - 1) == '"') {
        ++p.valueStart;
        --p.valueEnd;
    }
    return p;
}

// Every character as it stands: QString::fromUtf8 drops a leading byte order mark, so a name
// that starts with one (a file pasted onto another) would not match itself once written.
QString decoded(const char* data, qsizetype size) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8(QByteArrayView(data, size));
}

QString text(const QByteArray& d, qsizetype b, qsizetype e) {
    return decoded(d.constData() + b, e - b);
}

bool sameName(const QByteArray& d, const Parsed& p, const QString& name) {
    return text(d, p.nameStart, p.nameEnd).compare(name, Qt::CaseInsensitive) == 0;
}

// Works on UTF-8 bytes so that a caller's name loses exactly the blanks parse trims from names in
// the file.
QString trimmedName(const QString& name) {
    const QByteArray b = name.toUtf8();
    qsizetype s = 0, e = b.size();
    trim(b, s, e);
    return decoded(b.constData() + s, e - s);
}

// The whole file; false when it exists but cannot be read (a missing file is empty content).
bool load(const QString& path, QByteArray& data, QString* error) {
    data.clear();
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > MaxFileSize) {
        *error = QStringLiteral("%1 is too large (%2 bytes)").arg(path).arg(f.size());
        return false;
    }
    data = f.readAll();
    // A read that fails midway must not pass for a shorter file, so the partial bytes are thrown
    // away.
    if (f.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        data.clear();
        return false;
    }
    return true;
}

// For the read methods: a failed load gives the same empty bytes as a missing file, so the caller
// ends with its default, false or an empty list.
QByteArray readAllOrNothing(const QString& path, const char* operation) {
    QByteArray data;
    QString error;
    if (!load(path, data, &error))
        TDebugWindow::Add(QLatin1String(operation) + QStringLiteral(" err : ") + error);
    return data;
}

// The line end the file already uses, LF for a new file.
QByteArray lineEnd(const QByteArray& d) {
    // Only the first line end is looked at; a file with mixed ends gets new lines in the style of
    // its first.
    const qsizetype lf = d.indexOf('\n');
    return lf > 0 && d.at(lf - 1) == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

bool hasLineBreak(const QString& s) {
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}
} // namespace

IniFile::IniFile(QString path) : FPath(std::move(path)) {}

void IniFile::SetBeforeReplaceHookForTests(void (*hook)()) {
    beforeReplaceHook = hook;
}

// Blocks with the same section name are read as one, and the first matching key wins.
QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const QByteArray d = readAllOrNothing(FPath, "ReadString");
    const QString sec = trimmedName(section);
    const QString name = trimmedName(key);
    LineWalker walk(d);
    LineRef line;
    bool inSection = false;
    while (walk.next(line)) {
        const Parsed p = parse(d, line);
        if (p.kind == Kind::Section)
            inSection = sameName(d, p, sec);
        else if (inSection && p.kind == Kind::Key && sameName(d, p, name))
            return text(d, p.valueStart, p.valueEnd);
    }
    return def;
}

// A missing key, text that is not a whole decimal number and a number too large for an int all
// give def.
int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    bool ok = false;
    const int v = ReadString(section, key, QString()).toInt(&ok, 10);
    return ok ? v : def;
}

// Any non-zero number is true; the words true and false are not numbers and give def.
bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString& section) const {
    const QByteArray d = readAllOrNothing(FPath, "SectionExists");
    const QString sec = trimmedName(section);
    LineWalker walk(d);
    LineRef line;
    while (walk.next(line)) {
        const Parsed p = parse(d, line);
        if (p.kind == Kind::Section && sameName(d, p, sec))
            return true;
    }
    return false;
}

QStringList IniFile::ReadSection(const QString& section) const {
    const QByteArray d = readAllOrNothing(FPath, "ReadSection");
    const QString sec = trimmedName(section);
    QStringList keys;
    LineWalker walk(d);
    LineRef line;
    bool inSection = false;
    while (walk.next(line)) {
        const Parsed p = parse(d, line);
        if (p.kind == Kind::Section) {
            inSection = sameName(d, p, sec);
        } else if (inSection && p.kind == Kind::Key) {
            // A repeated key is listed once, in the spelling of its first appearance.
            const QString k = text(d, p.nameStart, p.nameEnd);
            if (!keys.contains(k, Qt::CaseInsensitive))
                keys << k;
        }
    }
    return keys;
}

QStringList IniFile::ReadSections() const {
    const QByteArray d = readAllOrNothing(FPath, "ReadSections");
    QStringList names;
    LineWalker walk(d);
    LineRef line;
    while (walk.next(line)) {
        const Parsed p = parse(d, line);
        if (p.kind != Kind::Section)
            continue;
        const QString name = text(d, p.nameStart, p.nameEnd);
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString sec = trimmedName(section);
    const QString name = trimmedName(key);
    // A line break would let a value add keys or sections of its own.
    const char* refused = nullptr;
    // The name checks follow from parse: a key holding = would be split too early, and one
    // starting with [ or ; could be read back as a section or a comment.
    if (hasLineBreak(value))
        refused = "a value holding a line break is refused";
    else if (hasLineBreak(sec) || sec.contains(QLatin1Char(']')))
        refused = "the section name is not allowed";
    else if (name.isEmpty() || hasLineBreak(name) || name.contains(QLatin1Char('=')) ||
             name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';')))
        refused = "the key name is not allowed";
    if (refused) {
        // Names only: the value may be a credential.
        FError = QLatin1String(refused);
        TDebugWindow::Add(QStringLiteral("WriteString err : %1 ([%2] %3)")
                              .arg(FError, sec.left(64), name.left(64)));
        return false;
    }

    QByteArray d;
    if (!load(FPath, d, &FError)) {
        TDebugWindow::Add(QStringLiteral("WriteString err : ") + FError);
        return false;
    }
    const QByteArray eol = lineEnd(d);
    const QByteArray newLine = name.toUtf8() + '=' + value.toUtf8();

    LineWalker walk(d);
    LineRef line;
    bool inSection = false;
    bool sectionSeen = false;
    bool firstBlock = false;
    LineRef lastInBlock; // last non-blank line of the first block of the section
    QByteArray out;
    bool done = false;
    while (walk.next(line)) {
        const Parsed p = parse(d, line);
        if (p.kind == Kind::Section) {
            inSection = sameName(d, p, sec);
            firstBlock = inSection && !sectionSeen;
            if (inSection && !sectionSeen) {
                sectionSeen = true;
                // The header itself is the starting point, so a key added to an empty section
                // lands right under it.
                lastInBlock = line;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (p.kind == Kind::Key && sameName(d, p, name)) {
            // Only the text up to line.end is replaced, so the line keeps its own line end: k=1 CR
            // LF with the value 2 becomes k=2 CR LF.
            out = d.left(line.start) + newLine + d.mid(line.end);
            done = true;
            break;
        }
        // Later blocks of the same section are searched for the key but never receive a new one.
        if (firstBlock) {
            qsizetype b = line.start, e = line.end;
            trim(d, b, e);
            if (b < e)
                lastInBlock = line;
        }
    }
    if (!done && sectionSeen) {
        // The new key goes after the last non-blank line, which leaves the blank lines before the
        // next section below it. If that line ends the file without a line end, next equals end
        // and eol is added first, so that the two lines do not run together.
        const bool terminated = lastInBlock.next > lastInBlock.end;
        out = d.left(lastInBlock.next) + (terminated ? QByteArray() : eol) + newLine + eol +
              d.mid(lastInBlock.next);
    } else if (!done) {
        out = d;
        // A last line without LF is ended first, or the new header would become part of that line.
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += eol;
        out += '[' + sec.toUtf8() + ']' + eol + newLine + eol;
    }
    if (!DurableFile::Replace(FPath, out, FOwnerOnly, beforeReplaceHook, &FError)) {
        TDebugWindow::Add(QStringLiteral("WriteString err : ") + FError);
        return false;
    }
    FError.clear();
    return true;
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::EraseSection(const QString& section) {
    return removeLines(section, nullptr);
}

bool IniFile::DeleteKey(const QString& section, const QString& key) {
    const QString name = trimmedName(key);
    if (name.isEmpty())
        return false;
    return removeLines(section, &name);
}

// Without a key, each line of every block of the section goes, header and comments included; with
// a key, each matching key line goes, duplicates too.
bool IniFile::removeLines(const QString& section, const QString* key) {
    const char* operation = key ? "DeleteKey" : "EraseSection";
    QByteArray d;
    if (!load(FPath, d, &FError)) {
        TDebugWindow::Add(QLatin1String(operation) + QStringLiteral(" err : ") + FError);
        return false;
    }
    const QString sec = trimmedName(section);
    // The walker starts after the byte order mark, so the mark is copied here or it would be lost.
    QByteArray out = d.startsWith("\xEF\xBB\xBF") ? d.left(3) : QByteArray();
    LineWalker walk(d);
    LineRef line;
    bool inSection = false;
    bool changed = false;
    while (walk.next(line)) {
        const Parsed p = parse(d, line);
        if (p.kind == Kind::Section)
            inSection = sameName(d, p, sec);
        // Tested after inSection is updated, so erasing a section takes its own header along and
        // stops at the header of the next one.
        const bool drop = inSection && (!key || (p.kind == Kind::Key && sameName(d, p, *key)));
        if (drop)
            changed = true;
        else
            out += d.mid(line.start, line.next - line.start);
    }
    // Finding nothing to remove counts as success, and the file is not rewritten.
    if (!changed)
        return true;
    if (!DurableFile::Replace(FPath, out, FOwnerOnly, beforeReplaceHook, &FError)) {
        TDebugWindow::Add(QLatin1String(operation) + QStringLiteral(" err : ") + FError);
        return false;
    }
    FError.clear();
    return true;
}
