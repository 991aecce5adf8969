#include "ui/FirstPaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {
class Waiter : public QObject {
public:
    Waiter(QWidget* window, std::function<void()> work, int fallbackMs)
        : QObject(window), work(std::move(work)) {
        window->installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // After the paint, not in it: the picture reaches the screen first.
        if (e->type() == QEvent::Paint && !posted) {
            posted = true;
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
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
void Then(QWidget* window, std::function<void()> work, int fallbackMs) {
    new Waiter(window, std::move(work), fallbackMs);
}
} // namespace FirstPaint
