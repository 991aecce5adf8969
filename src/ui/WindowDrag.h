#pragma once

#include <QPoint>

class QEvent;
class QWidget;

// Moves a borderless window by pressing and dragging one of its drag areas: the system's move
// (X11 and Wayland alike) where the platform offers one, otherwise the window follows the
// pointer itself (offscreen, an X server without a window manager).
class TWindowDrag {
public:
    enum Result {
        NotTaken, // not a drag event: the area handles it as usual
        Taken,
        Ended, // a drag the window followed itself has just ended
    };

    TWindowDrag(QWidget* window, bool leftButtonOnly) : window(window), leftOnly(leftButtonOnly) {}

    // A mouse event on a drag area.
    Result Handle(QEvent* event);
    bool Dragging() const { return dragging; }
    // The system moves the window; it ends with the window's last move.
    bool SystemMove() const { return systemMove; }
    void EndSystemMove() { systemMove = false; }

private:
    QWidget* window;
    bool leftOnly;
    bool dragging = false;
    bool systemMove = false;
    QPoint offset;
};
