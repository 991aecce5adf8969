/*
 * Turns a left press and release within the widget into a clicked signal and paints nothing but
 * the optional picture.
 */
#include "ui/ClickArea.h"

#include <QMouseEvent>
#include <QPainter>

TClickArea::TClickArea(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void TClickArea::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    emit pressed(this, event);
}

void TClickArea::mouseReleaseEvent(QMouseEvent* event) {
    // Both ends count: a left press dragged outside before the release gives no click, and neither
    // does a release of another button.
    const bool click = FPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    FPressed = false;
    if (click)
        emit clicked(this);
}

void TClickArea::SetPicture(const QPixmap& picture) {
    FPicture = picture;
    update();
}

void TClickArea::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, FPicture);
}
