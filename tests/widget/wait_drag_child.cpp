// Drags the widget by its logo with mouse events, says "stored <left> <top>" on standard
// output, then keeps running until it is killed: the parent kills it with SIGKILL at once.
#include "wait/UWait.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextStream>

namespace {
void send(QWidget* target, QEvent::Type type, QPoint global) {
    const QPointF local = target->mapFromGlobal(QPointF(global));
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Tfm_wait w;
    w.show();
    const QPoint from = w.img_logo->mapToGlobal(QPoint(20, 20));
    const QPoint to = from + QPoint(-123, 77);
    send(w.img_logo, QEvent::MouseButtonPress, from);
    send(w.img_logo, QEvent::MouseMove, to);
    send(w.img_logo, QEvent::MouseButtonRelease, to);
    QTextStream(stdout) << "stored " << w.x() << " " << w.y() << Qt::endl;
    return app.exec();
}
