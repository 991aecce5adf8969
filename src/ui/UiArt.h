#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>

// The four looks of an image button.
struct TButtonLooks {
    QPixmap normal, over, down, disabled;
};

// The project's own artwork, painted at start in one calm style for every window: a dark band,
// white panes, soft grey keys and one warm accent.
namespace UiArt {
QColor Band();    // the title band, 51 51 51
QColor Accent();  // buttons that act, the selected marks
QColor Ink();     // text
QColor SoftInk(); // hints and secondary text
QColor Pane();    // the keypad's ground
QColor Line();    // borders and separators

// A cell of the keypad (its digit is the button's caption).
TButtonLooks KeyLooks(QSize size);
// The keypad's back key with its painted arrow.
TButtonLooks BackKeyLooks(QSize size);
// A rounded action button; primary buttons are filled with the accent, the others outlined.
TButtonLooks ActionLooks(QSize size, bool primary);
// The account choice: an empty ring, a ring under the pointer, and the chosen dot.
TButtonLooks RadioLooks(int size);
// The tick box: empty, under the pointer, ticked.
TButtonLooks TickLooks(int size);
// The wordmark "브리반타" with its mark, for the dark band.
QPixmap Wordmark(int height);
// The mark alone, for the tray and the windows' icon.
QIcon ProgramIcon();
// The mark's shapes on a square of the given size: the accent bubble with its tail (each
// filled on its own), and the white dot.
struct MarkShapes {
    QPainterPath bubble, tail, dot;
};
MarkShapes ProgramMarkShapes(qreal size);
// The free edge around the mark in its icons, as a share of their size.
constexpr qreal kMarkMargin = 0.04;
// The mark as an icon of the given size (also the installed icons'), no screen needed.
QImage ProgramMarkImage(int size);
// The close cross, drawn in the given colour.
QPixmap CloseMark(int size, const QColor& color);
// The settings gear and the sound preview mark, drawn in the given colour.
QPixmap GearMark(int size, const QColor& color);
QPixmap SpeakerMark(int size, const QColor& color);
// The waiting-orders widget's face: the dark card with its logo, close and settings marks.
QPixmap WaitBackground(QSize size);
} // namespace UiArt
