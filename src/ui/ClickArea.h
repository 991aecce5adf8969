#pragma once

#include <QPixmap>
#include <QWidget>

// An invisible area of a window that takes clicks for the pictures under it.
class TClickArea : public QWidget {
    Q_OBJECT
public:
    explicit TClickArea(QWidget* parent = nullptr);

    // A picture drawn in the area's top-left corner (none by default).
    void SetPicture(const QPixmap& picture);

signals:
    void clicked(TClickArea* sender);
    void pressed(TClickArea* sender, QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FPressed = false;
    QPixmap FPicture;
};
