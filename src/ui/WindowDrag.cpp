/*
 * Turns the mouse events of a drag area into a window move. A press first asks the platform to
 * move the window; if that is refused, the press records an offset that later moves subtract from
 * the pointer until a release ends the drag.
 */
#include "ui/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

TWindowDrag::Result TWindowDrag::Handle(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return NotTaken;
    // Cast only once the type says it is a mouse event: any other cast is undefined.
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (leftOnly && mouse->button() != Qt::LeftButton)
            return NotTaken;
        systemMove = window->windowHandle() && window->windowHandle()->startSystemMove();
        if (!systemMove) {
            dragging = true;
            // Pressing at (110, 220) with the window at (100, 200) stores (10, 20), so a pointer
            // at (150, 260) puts the window at (140, 240).
            offset = mouse->globalPosition().toPoint() - window->pos();
        }
        return Taken;
    case QEvent::MouseMove:
        if (!dragging)
            return NotTaken;
        window->move(mouse->globalPosition().toPoint() - offset);
        return Taken;
    case QEvent::MouseButtonRelease:
        if (!dragging)
            return NotTaken;
        dragging = false;
        return Ended;
    default:
        return NotTaken;
    }
}
