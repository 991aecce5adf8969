#include "EscPos.h"

#include "platform/Cp949.h"

#include <QList>
#include <QStringList>

namespace {
constexpr char ESC = 0x1b, GS = 0x1d, FS = 0x1c, HT = 0x09, LF = 0x0a;
// ESC D takes at most 32 stops and its closing NUL.
constexpr qsizetype kMaxTabStops = 32;
constexpr int kDefaultTab = 8;

// Parameter bytes after ESC x, GS x or FS x; -1 for "up to a NUL" (ESC D).
int parameters(char intro, char command) {
    if (intro == ESC) {
        switch (command) {
        case '@':
        case 'i':
        case 'm':
        case '2':
            return 0;
        case 'D':
            return -1;
        case 'p':
            return 3;
        case '$':
        case '\\':
            return 2;
        default:
            return 1; // E a ! - M G t d J { R 3 and the like
        }
    }
    if (intro == GS) {
        switch (command) {
        case 'L':
        case 'W':
            return 2;
        default:
            return 1; // ! B h w H f V (the second byte of GS V 65/66 is counted below)
        }
    }
    // FS & and FS . switch the double-byte mode on and off.
    return command == '&' || command == '.' ? 0 : 1;
}
} // namespace

namespace EscPos {
qsizetype sequenceLength(const QByteArray& data, qsizetype i) {
    const char intro = data.at(i);
    if (intro != ESC && intro != GS && intro != FS)
        return 0;
    if (i + 1 >= data.size())
        return -1;
    const char command = data.at(i + 1);
    int n = parameters(intro, command);
    if (n < 0) {
        for (qsizetype j = i + 2; j < data.size() && j <= i + 2 + kMaxTabStops; ++j)
            if (data.at(j) == 0)
                return j - i + 1;
        // A stop list without its NUL within bounds ends at the bound.
        return data.size() > i + 2 + kMaxTabStops ? 2 + kMaxTabStops + 1 : -1;
    }
    if (intro == GS && command == 'V' && i + 2 < data.size() &&
        (uchar(data.at(i + 2)) == 65 || uchar(data.at(i + 2)) == 66))
        n = 2;
    return i + 2 + n <= data.size() ? 2 + n : -1;
}

bool isCut(const QByteArray& data, qsizetype i) {
    if (i + 1 >= data.size())
        return false;
    const char a = data.at(i), b = data.at(i + 1);
    return (a == ESC && (b == 'i' || b == 'm')) || (a == GS && b == 'V');
}

QString toText(const QByteArray& receipt) {
    QList<int> stops;
    QByteArray line;
    QStringList lines;
    for (qsizetype i = 0; i < receipt.size();) {
        const qsizetype n = sequenceLength(receipt, i);
        if (n != 0) {
            const qsizetype len = n < 0 ? receipt.size() - i : n;
            if (receipt.at(i) == ESC && len >= 2 && receipt.at(i + 1) == 'D') {
                stops.clear();
                for (qsizetype j = i + 2; j < i + len; ++j)
                    if (receipt.at(j) != 0)
                        stops << uchar(receipt.at(j));
            } else if (receipt.at(i) == ESC && len >= 2 && receipt.at(i + 1) == '@') {
                stops.clear();
            }
            i += len;
            continue;
        }
        const char c = receipt.at(i++);
        if (c == LF) {
            QString text = Cp949::Decode(line);
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            lines << text;
            line.clear();
        } else if (c == HT) {
            // Columns count bytes: a CP949 double-byte character is two columns wide on the
            // printer and on the terminal alike.
            qsizetype to = -1;
            for (const int s : std::as_const(stops))
                if (s > line.size()) {
                    to = s;
                    break;
                }
            if (to < 0)
                to = (line.size() / kDefaultTab + 1) * kDefaultTab;
            line += QByteArray(to - line.size(), ' ');
        } else if (uchar(c) >= 0x20) {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << Cp949::Decode(line);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}
} // namespace EscPos
