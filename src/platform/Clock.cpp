/*
 * Supplies time, waits and random numbers through one replaceable clock: instance() gives the one
 * set by setInstance(), else a system clock built on first use.
 */
#include "platform/IClock.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {
class SystemClock : public IClock {
public:
    SystemClock() {
        bool ok = false;
        const int s = qEnvironmentVariableIntValue("BRIVANTA_TIME_SCALE", &ok);
        scale = ok && s > 1 ? s : 1;
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void pause(int ms) override {
        // A nested event loop, so other events are still handled during the wait.
        QEventLoop loop;
        QTimer::singleShot(timerInterval(ms), &loop, &QEventLoop::quit);
        loop.exec();
    }
    // At scale 100, 5000 ms becomes 50 and 20 ms becomes 1, not 0.
    int timerInterval(int ms) const override { return std::max(1, ms / scale); }

private:
    int scale = 1;
};

std::atomic<IClock*> installed{nullptr};
} // namespace

IClock* IClock::instance() {
    IClock* c = installed.load();
    if (c)
        return c;
    static SystemClock systemClock;
    return &systemClock;
}

QRandomGenerator& IClock::random() {
    static QRandomGenerator generator(QRandomGenerator::system()->generate());
    return generator;
}

void IClock::setInstance(IClock* clock) {
    installed.store(clock);
}
