/*
 * Turns receipt bytes into a one-bit picture in two passes. Layout::run walks the bytes, changes
 * the print modes at control sequences and collects characters in pending until printLine makes
 * them a Line at the current y. Once that has fixed the paper's length, render creates the image
 * and paints the glyphs and the cut marks. Each Glyph holds its own copy of the mode, so a later
 * mode change does not touch characters already placed.
 */
#include "ReceiptPicture.h"

#include "EscPos.h"

#include "platform/Cp949.h"
#include "platform/UiFonts.h"

#include <QFontMetricsF>
#include <QList>
#include <QPainter>

#include <algorithm>

namespace {
constexpr char ESC = 0x1b, GS = 0x1d, HT = 0x09, LF = 0x0a;
// Font A: a single-byte character is 12 dots wide, a double-byte one 24; both 24 high.
constexpr int kColumnDots = 12;
constexpr int kCharDots = 24;
// ESC 2: 1/6 inch at this printer's motion unit.
constexpr int kDefaultSpacing = 30;
constexpr int kDefaultTabColumns = 8;
constexpr int kMargin = 12;
constexpr int kDash = 8;

struct Mode {
    bool emphasized = false;
    bool doubleStrike = false;
    bool reverse = false;
    int underline = 0;
    int wide = 1;
    int high = 1;
};

// x counts dots from the start of the line before alignment; columns is 1 or 2 and leaves out the
// widening in mode.wide.
struct Glyph {
    QString text;
    int x = 0;
    int columns = 1;
    Mode mode;
};

struct Line {
    QList<Glyph> glyphs;
    int top = 0;
    int height = 0;
    int offset = 0;
};

// Stops lie every 96 dots, from 96 to 480; the next, 576, is the paper's edge and is left out.
QList<int> defaultTabs() {
    QList<int> tabs;
    for (int x = kDefaultTabColumns * kColumnDots; x < ReceiptPicture::kWidth;
         x += kDefaultTabColumns * kColumnDots)
        tabs << x;
    return tabs;
}

// Runs the receipt's bytes as the printer does and keeps where each character lands.
class Layout {
public:
    void run(const QByteArray& receipt);

    QList<Line> lines;
    QList<int> cuts;
    int y = kMargin;

private:
    void reset();
    void command(const QByteArray& r, qsizetype i, qsizetype len);
    void put(const QString& text, int columns);
    void tab();
    // Prints the line buffer and feeds feed dots (-1: the line spacing, more for a tall line).
    void printLine(int feed);

    Mode mode;
    int align = 0;
    int spacing = kDefaultSpacing;
    QList<int> tabs = defaultTabs();
    QList<Glyph> pending;
    int x = 0;
};

void Layout::reset() {
    mode = Mode();
    align = 0;
    spacing = kDefaultSpacing;
    tabs = defaultTabs();
    // ESC @ clears the print buffer as well.
    pending.clear();
    x = 0;
}

void Layout::printLine(int feed) {
    if (pending.isEmpty()) {
        y += feed < 0 ? spacing : feed;
        return;
    }
    Line line;
    line.glyphs = pending;
    line.top = y;
    for (const Glyph& g : std::as_const(pending))
        line.height = std::max(line.height, kCharDots * g.mode.high);
    const int free = std::max(0, ReceiptPicture::kWidth - x);
    // Ten plain characters end at x = 120 and leave 456 dots free: centred they move right by 228,
    // right-aligned by 456.
    line.offset = align == 1 ? free / 2 : align == 2 ? free : 0;
    lines << line;
    // A taller line keeps the gap the spacing leaves under a plain one.
    y += feed < 0 ? std::max(spacing, line.height + spacing - kCharDots) : feed;
    pending.clear();
    x = 0;
}

// Wraps before a character that would cross the right edge: 48 plain ones fill the 576 dots and
// the 49th prints the line first. With nothing pending it does not wrap, which would only feed an
// empty line.
void Layout::put(const QString& text, int columns) {
    const int width = columns * kColumnDots * mode.wide;
    if (x + width > ReceiptPicture::kWidth && !pending.isEmpty())
        printLine(-1);
    pending << Glyph{text, x, columns, mode};
    x += width;
}

// The stop must lie beyond x, so from 96 a tab goes on to 192. With no stop left, x stays where it
// is.
void Layout::tab() {
    for (const int stop : std::as_const(tabs))
        if (stop > x) {
            x = std::min(stop, ReceiptPicture::kWidth);
            return;
        }
}

void Layout::command(const QByteArray& r, qsizetype i, qsizetype len) {
    // A sequence broken off by the end of the receipt may be shorter than its command needs; the
    // missing bytes read as 0.
    const char intro = r.at(i), c = len >= 2 ? r.at(i + 1) : 0;
    const int n = len >= 3 ? uchar(r.at(i + 2)) : 0;
    // Parameters given as digits ('0', '1', '2') mean the same as the numbers.
    const int small = n >= '0' ? n - '0' : n;
    if (EscPos::isCut(r, i)) {
        // What is pending goes out first so that the cut lies below it; the margin added
        // afterwards keeps the next text clear of the dashes.
        printLine(-1);
        cuts << y;
        y += kMargin;
        return;
    }
    if (intro == ESC) {
        switch (c) {
        case '@':
            reset();
            break;
        case 'E':
            mode.emphasized = n & 1;
            break;
        case 'G':
            // Kept apart from emphasized, so ending one leaves the other on; paintGlyph draws bold
            // for either.
            mode.doubleStrike = n & 1;
            break;
        case '-':
            mode.underline = std::clamp(small, 0, 2);
            break;
        case '!':
            // One byte sets all four modes, and a clear bit switches its mode off: 0x30 gives
            // double height and width without emphasis or underline.
            mode.emphasized = n & 0x08;
            mode.high = n & 0x10 ? 2 : 1;
            mode.wide = n & 0x20 ? 2 : 1;
            mode.underline = n & 0x80 ? 1 : 0;
            break;
        case 'a':
            // Alignment takes effect only at the start of a line.
            if (pending.isEmpty())
                align = std::clamp(small, 0, 2);
            break;
        case 'D':
            // Stops count characters of the width in force now.
            tabs.clear();
            for (qsizetype j = i + 2; j < i + len && r.at(j) != 0; ++j)
                tabs << uchar(r.at(j)) * kColumnDots * mode.wide;
            break;
        case '2':
            spacing = kDefaultSpacing;
            break;
        case '3':
            spacing = n;
            break;
        case 'J':
            printLine(n);
            break;
        case 'd':
            printLine(-1);
            // printLine has fed the first line, so n = 3 after plain text at spacing 30 moves 90
            // dots in all.
            y += std::max(0, n - 1) * spacing;
            break;
        default:
            break;
        }
    } else if (intro == GS) {
        if (c == '!') {
            // Each half of the byte holds a factor less one, from 1 to 8: 0x11 doubles both width
            // and height.
            mode.wide = ((n >> 4) & 7) + 1;
            mode.high = (n & 7) + 1;
        } else if (c == 'B') {
            mode.reverse = n & 1;
        }
    }
}

void Layout::run(const QByteArray& r) {
    for (qsizetype i = 0; i < r.size();) {
        const qsizetype n = EscPos::sequenceLength(r, i);
        if (n != 0) {
            // An incomplete sequence takes all the bytes that remain, so none of them is printed
            // as a character.
            const qsizetype len = n < 0 ? r.size() - i : n;
            command(r, i, len);
            i += len;
            continue;
        }
        const uchar c = uchar(r.at(i));
        if (c == uchar(LF)) {
            printLine(-1);
            ++i;
        } else if (c == uchar(HT)) {
            tab();
            ++i;
        } else if (c >= 0x81 && c <= 0xfe && i + 1 < r.size() && uchar(r.at(i + 1)) >= 0x41) {
            put(Cp949::Decode(r.mid(i, 2)), 2);
            i += 2;
        } else {
            // A high byte that starts no double-byte pair shows as a question mark, keeping its
            // column; other control bytes and DEL are skipped.
            if (c >= 0x20 && c < 0x7f)
                put(QString(QLatin1Char(char(c))), 1);
            else if (c >= 0x80)
                put(QStringLiteral("?"), 1);
            ++i;
        }
    }
    // What never got its line feed is shown all the same.
    printLine(-1);
}

QFont printerFont(bool bold) {
    QFont f = UiFonts::GulimChe(kCharDots, bold);
    f.setStyleStrategy(QFont::NoSubpixelAntialias);
    // A double-byte character fills its 24 x 24 cell.
    const QFontMetricsF fm(f);
    // Shrinks in proportion: a font 30 dots high at pixel size 24 is set to 19.
    if (fm.height() > kCharDots)
        f.setPixelSize(int(kCharDots * kCharDots / fm.height()));
    return f;
}

// Moves and scales the painter to the glyph's cell, so everything below is measured in plain dots
// and the reverse box and underline grow with the character. The fonts are built on the first
// call, which needs a QGuiApplication to exist.
void paintGlyph(QPainter& p, const Glyph& g, int left, int top) {
    static const QFont plain = printerFont(false), bold = printerFont(true);
    const QFont& font = g.mode.emphasized || g.mode.doubleStrike ? bold : plain;
    const QFontMetricsF fm(font);
    const qreal cell = g.columns * kColumnDots;
    p.save();
    p.translate(left + g.x, top);
    p.scale(g.mode.wide, g.mode.high);
    QColor ink = Qt::black;
    if (g.mode.reverse) {
        p.fillRect(QRectF(0, 0, cell, kCharDots), Qt::black);
        ink = Qt::white;
    }
    p.setFont(font);
    p.setPen(ink);
    const qreal baseline = (kCharDots - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF((cell - fm.horizontalAdvance(g.text)) / 2, baseline), g.text);
    if (g.mode.underline > 0)
        p.fillRect(QRectF(0, kCharDots - g.mode.underline, cell, g.mode.underline), ink);
    p.restore();
}
} // namespace

namespace ReceiptPicture {
QImage render(const QByteArray& receipt) {
    Layout layout;
    layout.run(receipt);
    QImage image(kWidth, layout.y + kMargin, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        for (const Line& line : std::as_const(layout.lines))
            for (const Glyph& g : line.glyphs)
                paintGlyph(p, g, line.offset, line.top + line.height - kCharDots * g.mode.high);
        for (const int y : std::as_const(layout.cuts))
            for (int x = 0; x < kWidth; x += 2 * kDash)
                p.fillRect(x, y, kDash, 2, Qt::black);
    }
    // The head burns a dot or leaves it: no grey.
    return image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
}
} // namespace ReceiptPicture
