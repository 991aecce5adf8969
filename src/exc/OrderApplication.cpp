/*
 * Times the events the UI thread dispatches and stops exceptions at the edge of the event loop. An
 * event comes in through notify, which brackets dispatch with the probe's Enter and Leave, while
 * two event-loop signals tell the probe when the loop is about to sleep and when it wakes.
 */
#include "exc/OrderApplication.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace {
// An unset, non-numeric, zero or negative value falls back to the default; 250 gives 250 ms.
int stallLimitMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("BRIVANTA_STALL_MS", &ok);
    return ok && ms > 0 ? ms : TUiStallProbe::kLimitMs;
}
} // namespace

OrderApplication::OrderApplication(int& argc, char** argv)
    : QApplication(argc, argv), FStallProbe(stallLimitMs()) {
    if (QAbstractEventDispatcher* loop = eventDispatcher()) {
        connect(
            loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { FStallProbe.Blocking(); },
            Qt::DirectConnection);
        connect(
            loop, &QAbstractEventDispatcher::awake, this, [this] { FStallProbe.Awake(); },
            Qt::DirectConnection);
    }
}

bool OrderApplication::notify(QObject* receiver, QEvent* event) {
    // Other threads' events pass through here too; only the UI thread's are timed.
    if (QThread::currentThread() != thread())
        return dispatch(receiver, event);
    FStallProbe.Enter(receiver, event);
    // Left also when a handler throws.
    const struct Leave {
        TUiStallProbe& probe;
        ~Leave() { probe.Leave(); }
    } leave{FStallProbe};
    return dispatch(receiver, event);
}

bool OrderApplication::dispatch(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (OnException) {
            // A throw from the handler itself must not escape into Qt's event loop either.
            try {
                OnException(receiver, std::current_exception());
            } catch (...) {
            }
        }
        // False tells Qt that the event was not handled.
        return false;
    }
}

void OrderApplication::setOnException(ExceptionEvent handler) {
    OnException = std::move(handler);
}
