/*
 * Draws two finished fleet runs side by side into one image and saves it. DrawFleetChart first
 * looks for the largest count in both runs and turns it into one logarithmic height that the two
 * panels share, so equal heights mean equal rates. drawPanel lays out a panel through Axes, which
 * maps seconds and counts to pixels, and drawSeries traces one counter over it. Both models must
 * have been run before, since only their per-second counts are read.
 */
#include "FleetChart.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {
constexpr int kPanelW = 760;
constexpr int kPanelH = 420;
constexpr int kMargin = 56;

const QColor kAttempts(0x2B, 0x6C, 0xB0);
const QColor kSignIns(0x3C, 0x9A, 0x5F);
const QColor kLists(0xE0, 0x7A, 0x2E);

struct Axes {
    QRectF plot;
    int seconds;
    double topLog;
    double x(double second) const { return plot.left() + plot.width() * second / seconds; }
    // Counts below 1 have no usable logarithm and lie on the bottom line; the 0.0001 lifts a count
    // of 1 just off it. With a plot 340 high and topLog 5, 1000 comes out about 204 pixels above
    // the bottom. The subtraction is there because y grows downwards.
    double y(double value) const {
        const double v = value < 1 ? 0 : std::log10(value) + 0.0001;
        return plot.bottom() - plot.height() * v / topLog;
    }
};

void drawSeries(QPainter& p, const Axes& a, const FleetModel& m, QColor color,
                const std::function<int(const FleetModel::Second&)>& value) {
    QPainterPath path;
    const auto& seconds = m.Seconds();
    for (int i = 0; i < int(seconds.size()); ++i) {
        // The count covers a whole second, so its point sits in the middle of it.
        const QPointF pt(a.x(i + 0.5), a.y(value(seconds[i])));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    p.setPen(QPen(color, 1.6));
    p.drawPath(path);
}

void drawPanel(QPainter& p, QPoint origin, const QString& title, const FleetModel& m,
               int admitPerSecond, double topLog) {
    const int seconds = int(m.Seconds().size());
    const Axes a{
        QRectF(origin.x() + kMargin, origin.y() + 40, kPanelW - kMargin - 20, kPanelH - 40 - 40),
        seconds, topLog};
    p.setPen(QColor(0x33, 0x33, 0x33));
    QFont f = p.font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QPointF(a.plot.left(), origin.y() + 24), title);
    f.setBold(false);
    f.setPixelSize(11);
    p.setFont(f);

    p.setPen(QColor(0xDD, 0xDD, 0xDD));
    // One grid line for each power of ten, its label right-aligned in the left margin. The pen
    // changes to the darker grey for the label and must change back for the next line.
    for (int decade = 0; decade <= int(topLog); ++decade) {
        const double y = a.y(std::pow(10.0, decade));
        p.drawLine(QPointF(a.plot.left(), y), QPointF(a.plot.right(), y));
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.drawText(QRectF(origin.x(), y - 8, kMargin - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(qint64(std::pow(10.0, decade))));
        p.setPen(QColor(0xDD, 0xDD, 0xDD));
    }
    for (int s = 0; s <= seconds; s += 60) {
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.drawText(QRectF(a.x(s) - 20, a.plot.bottom() + 4, 40, 14), Qt::AlignCenter,
                   QString::number(s) + QLatin1String(" s"));
    }
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DashLine));
    const double admitY = a.y(admitPerSecond);
    p.drawLine(QPointF(a.plot.left(), admitY), QPointF(a.plot.right(), admitY));
    p.drawText(QPointF(a.plot.right() - 150, admitY - 4),
               QStringLiteral("service admits %1/s").arg(admitPerSecond));

    // Later lines cover earlier ones, so the attempts, drawn last, stay visible where the curves
    // meet.
    drawSeries(p, a, m, kLists, [](const FleetModel::Second& s) { return s.listQueries; });
    drawSeries(p, a, m, kSignIns, [](const FleetModel::Second& s) { return s.signIns; });
    drawSeries(p, a, m, kAttempts, [](const FleetModel::Second& s) { return s.attempts; });
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawRect(a.plot);
}
} // namespace

bool DrawFleetChart(const FleetModel& unpaced, const FleetModel& paced, int admitPerSecond,
                    const QString& path) {
    int top = 1;
    // Sign-ins need no look: FleetModel counts each one as an attempt in the same second, so they
    // cannot exceed the attempts.
    for (const FleetModel* m : {&unpaced, &paced})
        for (const auto& s : m->Seconds())
            top = std::max({top, s.attempts, s.listQueries});
    // The 0.01 keeps topLog at 1 or more, since Axes divides by it: a top of 1 gives 1, not 0. It
    // also leaves room above an exact power of ten: 1000 gives 4.
    const double topLog = std::ceil(std::log10(double(top)) + 0.01);

    QImage image(kPanelW * 2, kPanelH + 40, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawPanel(p, QPoint(0, 0), QStringLiteral("Unpaced: Retry-After ignored"), unpaced,
              admitPerSecond, topLog);
    drawPanel(p, QPoint(kPanelW, 0), QStringLiteral("Paced: Retry-After honoured, +0-20 %"), paced,
              admitPerSecond, topLog);

    // The legend, once for both panels.
    const struct {
        QColor color;
        const char* label;
    } legend[] = {{kAttempts, "connection attempts / s"},
                  {kSignIns, "sign-ins / s"},
                  {kLists, "list queries / s"}};
    // The three entries start at 56, 276 and 496, in the 40-pixel strip below the panels. Their
    // text uses the small font drawPanel left set on the painter.
    int x = kMargin;
    for (const auto& l : legend) {
        p.setPen(QPen(l.color, 3));
        p.drawLine(x, kPanelH + 16, x + 24, kPanelH + 16);
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(QPointF(x + 30, kPanelH + 20), QLatin1String(l.label));
        x += 220;
    }
    p.end();
    return image.save(path);
}
