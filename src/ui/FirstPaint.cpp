#include "ui/FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
class Waiter : public QObject {
public:
    Waiter(QWidget* window, QObject* context, std::function<void()> work, int fallbackMs)
        : QObject(context), work(std::move(work)) {
        window->installEventFilter(this);
        // A window let go before its first paint does not hold the work back.
        connect(window, &QObject::destroyed, this, [this] { soon(); });
        QTimer::singleShot(fallbackMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // After the paint, not in it: the picture reaches the screen first.
        if (e->type() == QEvent::Paint)
            soon();
        return false;
    }

private:
    void soon() {
        if (!posted) {
            posted = true;
            QTimer::singleShot(0, this, [this] { run(); });
        }
    }

    void run() {
        if (done)
            return;
        done = true;
        const std::function<void()> w = std::move(work);
        deleteLater();
        w();
    }

    std::function<void()> work;
    bool posted = false;
    bool done = false;
};
} // namespace

namespace FirstPaint {
void Then(QWidget* window, QObject* context, std::function<void()> work, int fallbackMs) {
    new Waiter(window, context, std::move(work), fallbackMs);
}
} // namespace FirstPaint
