/*
 * Turns a GraphQL document into a GqlCall by recursive descent, in one pass over the text with a
 * single position, pos. run follows the grammar from left to right, and the helpers either move
 * pos past what they accept or report that it does not fit. The first mismatch ends the parse with
 * an error giving the position reached. The selection is only checked for balance and kept as
 * text.
 */
#include "GraphQl.h"

namespace {
class Parser {
public:
    explicit Parser(const QString& text) : s(text) {}

    GqlCall run() {
        GqlCall call;
        skip();
        QString word = peekName();
        // The keyword may be left out, and then the call counts as a query. An operation name
        // after it is not accepted: "query x {" fails with "expected { at 6".
        if (word == QLatin1String("mutation") || word == QLatin1String("query")) {
            call.mutation = word == QLatin1String("mutation");
            pos += word.size();
            skip();
        }
        if (!take(QLatin1Char('{')))
            return fail(call, QStringLiteral("expected {"));
        skip();
        call.field = peekName();
        if (call.field.isEmpty())
            return fail(call, QStringLiteral("expected a field name"));
        pos += call.field.size();
        skip();
        if (take(QLatin1Char('('))) {
            for (;;) {
                skip();
                if (take(QLatin1Char(')')))
                    break;
                const QString name = peekName();
                if (name.isEmpty())
                    return fail(call, QStringLiteral("expected an argument name"));
                pos += name.size();
                skip();
                if (!take(QLatin1Char(':')))
                    return fail(call, QStringLiteral("expected :"));
                skip();
                QString value;
                if (!readValue(&value))
                    return fail(call, QStringLiteral("bad value of ") + name);
                // A repeated argument replaces the earlier value. Quoted and bare values are both
                // stored as plain text, so "12" and 12 look the same afterwards.
                call.args.insert(name, value);
                skip();
                take(QLatin1Char(','));
            }
            skip();
        }
        // start is the index of the opening brace, and after skipSelection pos is just past the
        // matching one. For {id} at 10, pos becomes 14 and mid(11, 2) gives "id". A field without
        // a selection is refused here.
        const qsizetype start = pos;
        if (!take(QLatin1Char('{')) || !skipSelection())
            return fail(call, QStringLiteral("unbalanced selection"));
        call.selection = s.mid(start + 1, pos - start - 2);
        skip();
        if (!take(QLatin1Char('}')))
            return fail(call, QStringLiteral("expected }"));
        skip();
        // A second operation or stray text is refused instead of being ignored.
        if (pos != s.size())
            return fail(call, QStringLiteral("text after the document"));
        // Set only here, so every earlier return leaves ok false.
        call.ok = true;
        return call;
    }

private:
    GqlCall fail(GqlCall& call, const QString& why) {
        call.ok = false;
        call.error =
            QStringLiteral("Syntax Error: ") + why + QStringLiteral(" at ") + QString::number(pos);
        return call;
    }

    // Commas count as blanks, as in GraphQL itself, so arguments may be separated by either.
    void skip() {
        while (pos < s.size() && (s[pos].isSpace() || s[pos] == QLatin1Char(',')))
            ++pos;
    }

    bool take(QChar c) {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

    static bool nameChar(QChar c, bool first) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_') ||
               (!first && c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }

    // Leaves pos where it is, so run can look at a word before deciding to consume it; the caller
    // then adds the size. Gives an empty string when no name starts here, for example at a digit.
    QString peekName() const {
        qsizetype end = pos;
        while (end < s.size() && nameChar(s[end], end == pos))
            ++end;
        return s.mid(pos, end - pos);
    }

    bool readValue(QString* out) {
        if (take(QLatin1Char('"')))
            return readString(out);
        // Bare words: ids, numbers, booleans, enums.
        qsizetype end = pos;
        while (end < s.size() && (s[end].isLetterOrNumber() || s[end] == QLatin1Char('_') ||
                                  s[end] == QLatin1Char('-') || s[end] == QLatin1Char('.')))
            ++end;
        // No character fitted, so lists, objects and $variables, which start with [, { and $, are
        // refused as values.
        if (end == pos)
            return false;
        *out = s.mid(pos, end - pos);
        pos = end;
        return true;
    }

    // Starts after the opening quote and ends after the closing one. out is written only on
    // success.
    bool readString(QString* out) {
        QString v;
        while (pos < s.size()) {
            const QChar c = s[pos++];
            if (c == QLatin1Char('"')) {
                *out = v;
                return true;
            }
            // A line break inside a string must be written as an escape; a raw one means the
            // closing quote is missing.
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                return false;
            if (c != QLatin1Char('\\')) {
                v += c;
                continue;
            }
            if (pos >= s.size())
                return false;
            const QChar e = s[pos++];
            switch (e.unicode()) {
            case '"':
            case '\\':
            case '/':
                v += e;
                break;
            case 'b':
                v += QLatin1Char('\b');
                break;
            case 'f':
                v += QLatin1Char('\f');
                break;
            case 'n':
                v += QLatin1Char('\n');
                break;
            case 'r':
                v += QLatin1Char('\r');
                break;
            case 't':
                v += QLatin1Char('\t');
                break;
            case 'u': {
                bool ok = false;
                const ushort code = s.mid(pos, 4).toUShort(&ok, 16);
                // Near the end of the text mid gives fewer than four characters, which toUShort
                // would still convert, so the length is checked as well. Each escape adds one
                // UTF-16 unit, so a surrogate pair takes two in a row.
                if (!ok || s.mid(pos, 4).size() != 4)
                    return false;
                v += QChar(code);
                pos += 4;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // After the opening brace: to the matching closing one, strings skipped whole.
    bool skipSelection() {
        int depth = 1;
        while (pos < s.size()) {
            const QChar c = s[pos++];
            // Strings are read with readString so that a brace inside one, as in a(x: "}"), does
            // not change the depth.
            if (c == QLatin1Char('"')) {
                QString ignored;
                if (!readString(&ignored))
                    return false;
            } else if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}') && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    // A reference, so the text must outlive the parser. In GqlCall::parse both last for the whole
    // expression.
    const QString& s;
    qsizetype pos = 0;
};
} // namespace

GqlCall GqlCall::parse(const QString& document) {
    return Parser(document).run();
}
