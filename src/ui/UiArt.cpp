/*
 * Paints the program's pictures in code: button looks, wordmark, program mark, icon, small symbols
 * and the wait background. Apart from the program mark image, they start on a transparent canvas
 * at the screen's pixel ratio and are painted in logical units. Nothing is cached, so a caller
 * that needs a picture often should keep it. The brace lists fill TButtonLooks by position, so
 * their order has to match its fields.
 */
#include "ui/UiArt.h"

#include "platform/UiFonts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
// Pixmaps at the screen's pixel ratio, painted in window coordinates.
QPixmap canvas(QSize size) {
    // At ratio 1.5 a 20 by 20 request becomes 30 by 30 pixels, while painters still work in 0 to
    // 20. The application's ratio is the highest among its screens.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it is cleared before any painting.
    pm.fill(Qt::transparent);
    return pm;
}

void smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// The mark: a speech bubble with a bell-like dot, the notifier's call to the counter.
void paintMark(QPainter& p, qreal size) {
    // The dot is filled last because it lies on the bubble.
    const UiArt::MarkShapes shapes = UiArt::ProgramMarkShapes(size);
    p.setPen(Qt::NoPen);
    p.fillPath(shapes.bubble, UiArt::Accent());
    p.fillPath(shapes.tail, UiArt::Accent());
    p.fillPath(shapes.dot, Qt::white);
}

QPixmap keyCell(QSize size, const QColor& fill, const QColor& edge) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.fillRect(QRect(QPoint(0, 0), size), fill);
    // Separators on the left and bottom draw the grid lines between cells.
    p.fillRect(0, 0, 1, size.height(), UiArt::Line());
    p.fillRect(0, size.height() - 1, size.width(), 1, UiArt::Line());
    // An invalid colour, QColor(), means no frame.
    if (edge.isValid()) {
        smooth(p);
        p.setPen(QPen(edge, 2));
        p.setBrush(Qt::NoBrush);
        // The height loses 13, not 12, because the separator takes the bottom row: in a cell 60
        // high the frame ends at 53, 6 above the line at 59.
        p.drawRoundedRect(QRectF(6, 6, size.width() - 12, size.height() - 13), 10, 10);
    }
    return pm;
}

void backArrow(QPixmap& pm, QSize size, const QColor& color) {
    QPainter p(&pm);
    smooth(p);
    // The offsets from the centre are fixed, so the arrow keeps its size in any cell; one much
    // under 50 by 30 would clip it.
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    QPainterPath shape;
    shape.moveTo(c + QPointF(-24, 0));
    shape.lineTo(c + QPointF(-12, -14));
    shape.lineTo(c + QPointF(22, -14));
    shape.lineTo(c + QPointF(22, 14));
    shape.lineTo(c + QPointF(-12, 14));
    shape.closeSubpath();
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.drawLine(c + QPointF(-3, -6), c + QPointF(9, 6));
    p.drawLine(c + QPointF(9, -6), c + QPointF(-3, 6));
}

QPixmap rounded(QSize size, const QColor& fill, const QColor& border) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    smooth(p);
    p.setPen(border.isValid() ? QPen(border, 1.5) : Qt::NoPen);
    p.setBrush(fill);
    // The inset of 1 keeps the outer half of the 1.5 wide border, 0.75, inside the pixmap.
    p.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 8, 8);
    return pm;
}
} // namespace

namespace UiArt {
QColor Band() {
    return QColor(51, 51, 51);
}
QColor Accent() {
    return QColor(0xE2, 0x5B, 0x34);
}
QColor Ink() {
    return QColor(0x22, 0x25, 0x2A);
}
QColor SoftInk() {
    return QColor(0x7A, 0x80, 0x89);
}
QColor Pane() {
    return QColor(0xF5, 0xF6, 0xF8);
}
QColor Line() {
    return QColor(0xDF, 0xE2, 0xE7);
}

TButtonLooks KeyLooks(QSize size) {
    return {keyCell(size, Pane(), QColor()), keyCell(size, QColor(0xEC, 0xEE, 0xF2), QColor()),
            keyCell(size, QColor(0xFB, 0xE4, 0xDC), Accent()),
            keyCell(size, QColor(0xF0, 0xF1, 0xF3), QColor())};
}

TButtonLooks BackKeyLooks(QSize size) {
    // Starts from the plain key cells and paints on them in place, so fills and grid lines match
    // the other keys.
    TButtonLooks looks = KeyLooks(size);
    backArrow(looks.normal, size, Ink());
    backArrow(looks.over, size, Ink());
    backArrow(looks.down, size, Accent());
    backArrow(looks.disabled, size, Line());
    return looks;
}

TButtonLooks ActionLooks(QSize size, bool primary) {
    // lighter(108) multiplies the colour's HSV value by 1.08 and darker(118) divides it by 1.18,
    // so these fills follow a change of Accent(); the disabled fill is a fixed colour and does
    // not.
    if (primary)
        return {rounded(size, Accent(), QColor()), rounded(size, Accent().lighter(108), QColor()),
                rounded(size, Accent().darker(118), QColor()),
                rounded(size, QColor(0xE3, 0xB5, 0xA6), QColor())};
    return {rounded(size, Qt::white, QColor(0xB9, 0xBF, 0xC8)),
            rounded(size, QColor(0xF6, 0xF7, 0xF9), Ink()),
            rounded(size, QColor(0xE9, 0xEC, 0xF0), Ink()), rounded(size, Pane(), Line())};
}

TButtonLooks RadioLooks(int size) {
    auto mark = [size](const QColor& ring, bool dot) {
        QPixmap pm = canvas(QSize(size, size));
        QPainter p(&pm);
        smooth(p);
        // Half of the 2 wide ring lies outside this rectangle, so the inset of 1.5 leaves 0.5 free
        // at the edge.
        const QRectF r(1.5, 1.5, size - 3, size - 3);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(r);
        if (dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(ring);
            // At size 20 the ring's rectangle is 17 wide and the inset 4.4 on each side, which
            // leaves a dot 8.2 wide.
            p.drawEllipse(r.adjusted(size * 0.22, size * 0.22, -size * 0.22, -size * 0.22));
        }
        return pm;
    };
    return {mark(QColor(0xB9, 0xBF, 0xC8), false), mark(Ink(), false), mark(Accent(), true),
            mark(Line(), false)};
}

TButtonLooks TickLooks(int size) {
    auto box = [size](const QColor& edge, const QColor& fill, bool tick) {
        QPixmap pm = canvas(QSize(size, size));
        QPainter p(&pm);
        smooth(p);
        p.setPen(QPen(edge, 2));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 5, 5);
        if (tick) {
            p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const qreal s = size;
            // The points are shares of the side: at size 20 the stroke runs from (5.2, 10.4) down
            // to (8.6, 14) and up to (15, 6.4).
            p.drawPolyline(QPolygonF({QPointF(s * 0.26, s * 0.52), QPointF(s * 0.43, s * 0.70),
                                      QPointF(s * 0.75, s * 0.32)}));
        }
        return pm;
    };
    return {box(QColor(0xB9, 0xBF, 0xC8), Qt::white, false), box(Ink(), Qt::white, false),
            box(Accent(), Accent(), true), box(Line(), Pane(), false)};
}

QPixmap Wordmark(int height) {
    // Height 28 asks for qRound(17.36) = 17. The text is white, so the wordmark needs a dark
    // ground.
    const QFont font = UiFonts::Malgun(qRound(height * 0.62), true);
    const QString text = QStringLiteral("브리반타");
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const int markSize = height;
    // The mark is as wide as it is high, then come a gap of 10, the text, and 2 spare for a last
    // glyph that reaches past its advance.
    QPixmap pm = canvas(QSize(markSize + 10 + textWidth + 2, height));
    QPainter p(&pm);
    smooth(p);
    paintMark(p, markSize);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(markSize + 10, 0, textWidth + 2, height), Qt::AlignVCenter | Qt::AlignLeft,
               text);
    return pm;
}

MarkShapes ProgramMarkShapes(qreal size) {
    MarkShapes shapes;
    // At size 100 the bubble is 84 high and the tail runs from 80 to 100; the overlap of 4 leaves
    // no seam between them. The dot's centre, 42 down, is the middle of the bubble, not of the
    // whole mark.
    shapes.bubble.addRoundedRect(QRectF(0, 0, size, size * 0.84), size * 0.24, size * 0.24);
    shapes.tail.moveTo(size * 0.26, size * 0.80);
    shapes.tail.lineTo(size * 0.24, size);
    shapes.tail.lineTo(size * 0.48, size * 0.80);
    shapes.tail.closeSubpath();
    shapes.dot.addEllipse(QPointF(size * 0.5, size * 0.42), size * 0.16, size * 0.16);
    return shapes;
}

QImage ProgramMarkImage(int size) {
    // No device ratio is set here: size is the exact number of pixels on each side.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    smooth(p);
    // The same margin is left on both sides: the shift skips the first, and the reduced size below
    // leaves room for the second.
    p.translate(size * kMarkMargin, size * kMarkMargin);
    paintMark(p, size * (1 - 2 * kMarkMargin));
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    // Plain pixels at each size: tray hosts scale poorly from one large image.
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(ProgramMarkImage(size)));
    return icon;
}

QPixmap CloseMark(int size, const QColor& color) {
    QPixmap pm = canvas(QSize(size, size));
    QPainter p(&pm);
    smooth(p);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    // The ends stay 3 units from the edge, which leaves room for the round caps; at size 14 the
    // strokes run from 3 to 11. The inset does not scale, so size has to be well above 6.
    p.drawLine(QPointF(3, 3), QPointF(size - 3, size - 3));
    p.drawLine(QPointF(size - 3, 3), QPointF(3, size - 3));
    return pm;
}
} // namespace UiArt

namespace UiArt {
QPixmap GearMark(int size, const QColor& color) {
    QPixmap pm = canvas(QSize(size, size));
    QPainter p(&pm);
    smooth(p);
    const QPointF c(size / 2.0, size / 2.0);
    const qreal outer = size * 0.48;
    const qreal inner = size * 0.34;
    // Eight rounded teeth around a ring.
    QPainterPath gear;
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // Each tooth reaches 2 units into the ring so that no gap shows. At size 22 it spans 10.56
        // to 5.48 from the centre, while the ring's radius is 7.48.
        tooth.addRoundedRect(QRectF(-size * 0.09, -outer, size * 0.18, outer - inner + 2), 1.5,
                             1.5);
        // The call made last applies first: the tooth is turned about the origin, then moved to
        // the centre. The other order would swing it round the pixmap's corner.
        gear.addPath(QTransform().translate(c.x(), c.y()).rotate(i * 45.0).map(tooth));
    }
    gear.addEllipse(c, inner, inner);
    // The default odd-even rule would turn the overlaps of teeth and ring into holes.
    gear.setFillRule(Qt::WindingFill);
    QPainterPath hole;
    hole.addEllipse(c, size * 0.15, size * 0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // simplified merges teeth and ring into one outline before the hole is cut, and the hole stays
    // transparent.
    p.drawPath(gear.simplified().subtracted(hole));
    return pm;
}

QPixmap SpeakerMark(int size, const QColor& color) {
    QPixmap pm = canvas(QSize(size, size));
    QPainter p(&pm);
    smooth(p);
    const qreal s = size;
    QPainterPath body;
    body.moveTo(s * 0.10, s * 0.38);
    body.lineTo(s * 0.28, s * 0.38);
    body.lineTo(s * 0.50, s * 0.18);
    body.lineTo(s * 0.50, s * 0.82);
    body.lineTo(s * 0.28, s * 0.62);
    body.lineTo(s * 0.10, s * 0.62);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    // The minimum keeps small sizes visible: 0.08 of the side passes 1.5 only above size 18.75.
    p.setPen(QPen(color, qMax(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap));
    // Angles count in sixteenths of a degree, anticlockwise from three o'clock: starting at -50
    // and sweeping 100 centres the arc on the right, away from the speaker.
    p.drawArc(QRectF(s * 0.42, s * 0.30, s * 0.30, s * 0.40), -50 * 16, 100 * 16);
    p.drawArc(QRectF(s * 0.40, s * 0.16, s * 0.48, s * 0.68), -50 * 16, 100 * 16);
    return pm;
}

QPixmap WaitBackground(QSize size) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    smooth(p);
    // Widths follow size, but the vertical positions below are fixed: the pane covers 52 to 110
    // and the bottom row 112 to 152, so a lower picture would cut that row.
    const QRectF all(0, 0, size.width(), size.height());
    p.fillRect(all, Band());
    // The count's pane, a shade lighter, with the accent as a thin line under the logo.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(66, 66, 66));
    p.drawRoundedRect(QRectF(6, 52, size.width() - 12, 58), 8, 8);
    p.fillRect(QRectF(0, 0, size.width(), 3), Accent());
    // Logo (drag area 0..90 x 0..45) and close mark (86..129 x 0..45).
    p.drawPixmap(10, 14, Wordmark(20));
    // Placed from the right edge: at width 130 the cross covers x 102 to 116.
    p.drawPixmap(size.width() - 21 - 7, 15, CloseMark(14, QColor(0xC9, 0xCC, 0xD1)));
    // Bottom: what the number is (drag area 0..90) and the settings gear (88..130).
    p.setPen(QColor(0xB8, 0xBC, 0xC2));
    p.setFont(UiFonts::Malgun(13, true));
    p.drawText(QRectF(12, 112, 78, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("대기 주문"));
    // Centres the 22 wide gear in a spot of 42 by 40, which puts its corner at (98, 121).
    p.drawPixmap(QPointF(88 + (42 - 22) / 2.0, 112 + (40 - 22) / 2.0),
                 GearMark(22, QColor(0xD8, 0xDB, 0xE0)));
    // An edge against a dark desktop.
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::NoBrush);
    // The half-unit inset puts the one-unit line on pixel centres at ratio 1, so smoothing does
    // not spread it over two rows.
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
    return pm;
}
} // namespace UiArt
