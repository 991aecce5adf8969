#pragma once

#include <QFont>
#include <QPixmap>
#include <QWidget>

// The pointer state of an image button.
enum TCorviMouseStatus { CMouseNone, CMouseMove, CMouseDown };

// A picture that acts as a button: it shows the image of its pointer state and its Down state
// (normal, over, down, disabled), with an optional caption drawn over it. Like a picture
// control it reports clicks, double clicks and the raw mouse events to its window.
class TCorviImgButtom : public QWidget {
    Q_OBJECT
public:
    explicit TCorviImgButtom(QWidget* parent = nullptr);

    bool Down() const { return FDown; }
    // Down true releases every other down button of the window with the same GroupIndex.
    void SetDown(bool down);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int index);

    QPixmap NormalImage() const { return FBitmap; }
    void SetNormalImage(const QPixmap& image);
    QPixmap OverImage() const { return FBitmapOver; }
    void SetOverImage(const QPixmap& image) { FBitmapOver = image; }
    QPixmap DownImage() const { return FBitmapDown; }
    void SetDownImage(const QPixmap& image) { FBitmapDown = image; }
    QPixmap DisableImage() const { return FBitmapDisable; }
    void SetDisableImage(const QPixmap& image) { FBitmapDisable = image; }

    QFont Font() const { return FFont; }
    void SetFont(const QFont& font);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QColor CaptionColor() const { return FCaptionColor; }
    void SetCaptionColor(const QColor& color);

    // Enabled false blocks all mouse input and shows the disabled image where there is one.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // The picture on show, and the one a window gives before any state image exists.
    QPixmap Picture() const { return FPicture; }
    void SetPicture(const QPixmap& picture);
    // The control takes the size of its picture.
    void SetAutoSize(bool on);

    // The hint text; shown at once when the pointer comes over the button if ShowHint is on.
    QString Hint;
    bool ShowHint = false;

    TCorviMouseStatus MouseStatus() const { return FMouseStatus; }
    // Loads the image for the present state (also after the window has set its images).
    void RefreshImage();

signals:
    void clicked(TCorviImgButtom* sender);
    void doubleClicked(TCorviImgButtom* sender);
    void mouseDown(TCorviImgButtom* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                   QPoint pos);
    void mouseUp(TCorviImgButtom* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                 QPoint pos);
    void mouseMoved(TCorviImgButtom* sender, Qt::KeyboardModifiers shift, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void DrawCaption();
    void ReleaseGroup();
    void ApplyAutoSize();

    QPixmap FBitmapDisplay;
    QPixmap FBitmap;
    QPixmap FBitmapOver;
    QPixmap FBitmapDown;
    QPixmap FBitmapDisable;
    TCorviMouseStatus FMouseStatus = CMouseNone;
    QFont FFont;
    QString FCaption;
    bool FEnabled = true;
    bool FDown = false;
    int FGroupIndex = 0;

    QPixmap FPicture;
    QColor FCaptionColor = Qt::black;
    bool FAutoSize = false;
    // A left press on the control that has not been released yet: its release is a click.
    bool FClicked = false;
};
