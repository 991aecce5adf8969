/*
 * Keeps a pointer state, a Down flag and the state images, and makes from them the one pixmap that
 * paintEvent draws. Mouse, leave and enable events update the state and call RefreshImage, which
 * picks an image, adds the caption and resizes the widget if asked. The setters for the over, down
 * and disabled images just store them, so a new one shows at the next RefreshImage.
 */
#include "ui/CorviImgButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

TCorviImgButtom::TCorviImgButtom(QWidget* parent) : QWidget(parent) {
    resize(40, 24);
    // Moves without a button pressed are what turns the over image on.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void TCorviImgButtom::SetDown(bool down) {
    FDown = down;
    // Index 0 means no group: such a button never releases others.
    if (FGroupIndex != 0)
        ReleaseGroup();
    RefreshImage();
}

void TCorviImgButtom::SetGroupIndex(int index) {
    if (index != FGroupIndex)
        FGroupIndex = index;
}

void TCorviImgButtom::SetNormalImage(const QPixmap& image) {
    FBitmap = image;
    FBitmapDisplay = image;
    RefreshImage();
}

void TCorviImgButtom::SetFont(const QFont& font) {
    FFont = font;
    RefreshImage();
}

void TCorviImgButtom::SetCaption(const QString& caption) {
    FCaption = caption;
    RefreshImage();
}

void TCorviImgButtom::SetCaptionColor(const QColor& color) {
    FCaptionColor = color;
    RefreshImage();
}

// Goes round the state images and the caption; the next RefreshImage that finds a state image
// replaces this picture.
void TCorviImgButtom::SetPicture(const QPixmap& picture) {
    FPicture = picture;
    ApplyAutoSize();
    update();
}

void TCorviImgButtom::SetAutoSize(bool on) {
    FAutoSize = on;
    ApplyAutoSize();
}

void TCorviImgButtom::ApplyAutoSize() {
    // Uses the logical size: a pixmap of 80 by 48 pixels at ratio 2 makes the widget 40 by 24.
    if (FAutoSize && !FPicture.isNull())
        resize(FPicture.deviceIndependentSize().toSize());
}

void TCorviImgButtom::RefreshImage() {
    // Down wins over the pointer. The down image belongs to FDown, not to CMouseDown, so a button
    // pressed while FDown is false shows its normal image.
    if (FDown)
        FBitmapDisplay = FBitmapDown;
    else if (FMouseStatus == CMouseMove)
        FBitmapDisplay = FBitmapOver;
    else
        FBitmapDisplay = FBitmap;
    // An image never given leaves the picture (and its caption) as it was.
    if (FBitmapDisplay.isNull())
        return;
    // Reached only with a state image at hand, so a disabled image alone does not show.
    if (FEnabled || FBitmapDisable.isNull())
        FPicture = FBitmapDisplay;
    else
        FPicture = FBitmapDisable;
    // Has to follow the reload above: on a picture that already holds a caption, the new text
    // would land over the old.
    DrawCaption();
    ApplyAutoSize();
    update();
}

void TCorviImgButtom::DrawCaption() {
    if (FCaption.isEmpty() || FPicture.isNull())
        return;
    // A copy of its own, so the caption never lands on the source image.
    FPicture = FPicture.copy();
    const QSizeF size = FPicture.deviceIndependentSize();
    const QFontMetrics metrics(FFont);
    const int w = metrics.horizontalAdvance(FCaption);
    const int h = metrics.height();
    QPainter p(&FPicture);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(FFont);
    p.setPen(FCaptionColor);
    // drawText wants the baseline, hence the ascent. On a 40 by 24 image, a text 20 wide and 16
    // high with ascent 13 starts at x 10, y 4 + 13 = 17.
    p.drawText(QPoint((int(size.width()) - w) / 2, (int(size.height()) - h) / 2 + metrics.ascent()),
               FCaption);
}

void TCorviImgButtom::ReleaseGroup() {
    // The buttons of the same window, in their order; a released one does not apply the rule.
    for (TCorviImgButtom* other : window()->findChildren<TCorviImgButtom*>()) {
        if (other == this || other->FGroupIndex != FGroupIndex || !other->FDown)
            continue;
        // Set directly, since SetDown on the other button would run ReleaseGroup from there and
        // release this one too.
        other->FDown = false;
        other->RefreshImage();
    }
}

void TCorviImgButtom::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, FPicture);
}

void TCorviImgButtom::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FMouseStatus = CMouseDown;
        FClicked = true;
        RefreshImage();
    }
    emit mouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TCorviImgButtom::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: a press for the look and the window, then the
    // double click itself; its release is not a click of its own.
    if (event->button() == Qt::LeftButton) {
        FMouseStatus = CMouseDown;
        FClicked = false;
        RefreshImage();
    }
    emit mouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(this);
}

void TCorviImgButtom::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The clicked handler runs while the state is still CMouseDown, and members are used after
        // it returns, so it must not delete the button on the spot.
        const bool click = FClicked && rect().contains(pos);
        FClicked = false;
        if (click)
            emit clicked(this);
        // A leave event may have reset the state meanwhile, for instance while the handler showed
        // a dialog; the over image then stays off.
        if (FMouseStatus != CMouseNone) {
            FMouseStatus = CMouseMove;
            RefreshImage();
        }
    }
    emit mouseUp(this, event->button(), event->modifiers(), pos);
}

void TCorviImgButtom::mouseMoveEvent(QMouseEvent* event) {
    // Only the first move after the pointer enters changes the image and shows the hint. A move
    // during a press keeps CMouseDown.
    if (FMouseStatus == CMouseNone) {
        FMouseStatus = CMouseMove;
        RefreshImage();
        if (ShowHint && !Hint.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), Hint, this);
    }
    emit mouseMoved(this, event->modifiers(), event->position().toPoint());
}

void TCorviImgButtom::leaveEvent(QEvent* event) {
    FMouseStatus = CMouseNone;
    RefreshImage();
    QWidget::leaveEvent(event);
}

void TCorviImgButtom::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Qt also sends this event when a parent is enabled or disabled, so FEnabled follows the
        // effective state, not just SetEnabled.
        FEnabled = isEnabled();
        RefreshImage();
    }
    QWidget::changeEvent(event);
}
