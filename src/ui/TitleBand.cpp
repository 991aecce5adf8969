/*
 * Creates the widgets of a window's top strip and returns plain pointers to them; their Qt parents
 * own them, and the caller connects the click signals.
 */
#include "ui/TitleBand.h"

#include "ui/ClickArea.h"
#include "ui/UiArt.h"

#include <QLabel>

namespace TitleBand {
Parts Build(QWidget* window, int width, QPoint closeMark) {
    Parts parts;
    parts.band = new QWidget(window);
    parts.band->setGeometry(0, 0, width, kHeight);
    parts.band->setAutoFillBackground(true);
    QPalette pal = parts.band->palette();
    pal.setColor(QPalette::Window, UiArt::Band());
    parts.band->setPalette(pal);
    parts.logo = new QLabel(parts.band);
    parts.logo->setPixmap(UiArt::Wordmark(28));
    parts.logo->move(20, (kHeight - 28) / 2);
    parts.logo->adjustSize();

    // Made after the band, so both areas stack above it. The mark comes last and takes the clicks
    // on its own square, so a caller needs the signals of both.
    parts.closeArea = new TClickArea(window);
    parts.closeArea->setGeometry(width - 68, 0, 68, kHeight);
    parts.closeMark = new TClickArea(window);
    parts.closeMark->setGeometry(QRect(closeMark, QSize(20, 20)));
    parts.closeMark->SetPicture(UiArt::CloseMark(20, QColor(0xD8, 0xDB, 0xE0)));
    return parts;
}
} // namespace TitleBand
