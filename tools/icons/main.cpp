// brivanta-icons <folder>: the program's mark as the installed icons, painted by the same
// code as the windows' and the tray's icon: brivantaorder.svg and brivantaorder-<n>.png.
#include "ui/UiArt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {
// Each entry becomes one PNG and supplies the number in its name: 16 gives brivantaorder-16.png.
const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The SVG's own square; the shapes are written in its units.
constexpr qreal kSvgSize = 256;

// Two fixed decimals with a dot whatever the locale, as a decimal comma would read as a separator
// in path data: 12.5 gives "12.50".
QString number(qreal v) {
    return QString::number(v, 'f', 2);
}

// SVG path data of a painter path (moves, lines and cubic curves are all it holds).
QString pathData(const QPainterPath& path) {
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString xy = number(e.x) + QLatin1Char(' ') + number(e.y);
        if (e.isMoveTo()) {
            // A move after the first starts a new subpath, so the previous one is closed with Z
            // before it.
            d += (d.isEmpty() ? QStringLiteral("M") : QStringLiteral("ZM")) + xy;
        } else if (e.isLineTo()) {
            d += QStringLiteral("L") + xy;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // A painter path stores a cubic as three elements: the curve element holds the first
            // control point, the next two the second control point and the end. All three go into
            // one C command, and the index skips the two already used.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element to = path.elementAt(i + 2);
            d += QStringLiteral("C") + xy + QLatin1Char(' ') + number(c2.x) + QLatin1Char(' ') +
                 number(c2.y) + QLatin1Char(' ') + number(to.x) + QLatin1Char(' ') + number(to.y);
            i += 2;
        }
    }
    return d + QStringLiteral("Z");
}

QByteArray svg() {
    // The margin is a fraction of the side and is taken off twice, so a fraction of 0.1 would
    // leave 204.8 of 256 for the shapes. The group's translate then centres them.
    const qreal margin = kSvgSize * UiArt::kMarkMargin;
    const UiArt::MarkShapes shapes = UiArt::ProgramMarkShapes(kSvgSize - 2 * margin);
    QString out;
    QTextStream s(&out);
    // SVG paints in document order, so the white dot must come last to lie over the coloured
    // shapes.
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kSvgSize << "\" height=\""
      << kSvgSize << "\" viewBox=\"0 0 " << kSvgSize << ' ' << kSvgSize << "\">\n"
      << "  <g transform=\"translate(" << number(margin) << ' ' << number(margin) << ")\">\n"
      << "    <path fill=\"" << UiArt::Accent().name() << "\" d=\"" << pathData(shapes.bubble)
      << "\"/>\n"
      << "    <path fill=\"" << UiArt::Accent().name() << "\" d=\"" << pathData(shapes.tail)
      << "\"/>\n"
      << "    <path fill=\"#ffffff\" d=\"" << pathData(shapes.dot) << "\"/>\n"
      << "  </g>\n</svg>\n";
    s.flush();
    return out.toUtf8();
}

bool write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

int main(int argc, char** argv) {
    // Painting into images needs no screen.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        std::fputs("usage: brivanta-icons <folder>\n", stderr);
        return 2;
    }
    const QString folder = args.first();
    // The result is not looked at here: without the folder the writes below fail and set the exit
    // code.
    QDir().mkpath(folder);
    bool ok = write(folder + QStringLiteral("/brivantaorder.svg"), svg());
    // The save stands left of && so that it still runs after an earlier failure; one bad size does
    // not keep the others from being written.
    for (const int size : kSizes)
        ok = UiArt::ProgramMarkImage(size).save(
                 folder + QStringLiteral("/brivantaorder-%1.png").arg(size), "PNG") &&
             ok;
    if (!ok) {
        std::fprintf(stderr, "brivanta-icons: cannot write the icons into %s\n",
                     qPrintable(folder));
        return 1;
    }
    return 0;
}
