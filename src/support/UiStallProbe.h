#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QString>

#include <vector>

class QObject;

// Watches the UI thread for stalls: every stretch longer than the limit that the thread spent
// in one event's handling without coming back to an event loop is noted in the trace as
// "UiStall : <ms> ms in <event type> to <receiver class>[ "<object name>"][ of <parent class>]".
// A handler that waits in a local event loop (a service exchange, a pause, a question) is not
// stalled while that loop waits; what its loop dispatches is measured on its own. The
// application object calls Enter and Leave around each dispatch of the UI thread, and the
// UI thread's event dispatcher reports when a loop blocks and wakes. Costs two clock reads per
// dispatch when nothing stalls.
class TUiStallProbe {
public:
    static constexpr int kLimitMs = 100;

    explicit TUiStallProbe(int limitMs = kLimitMs);

    void Enter(QObject* receiver, const QEvent* event);
    void Leave();
    // An event loop inside a handler is about to wait, or woke up again.
    void Blocking();
    void Awake();

private:
    struct Dispatch {
        QEvent::Type type;
        const char* receiverClass;
        const char* parentClass;
        QString name;
    };
    // The stretch running since FStart ends now.
    void endStretch(qint64 now);
    void note(qint64 ns, const Dispatch& d) const;

    qint64 FLimitNs;
    QElapsedTimer FClock;
    // The dispatches under way, innermost last.
    std::vector<Dispatch> FDispatches;
    // The innermost dispatch runs its own code since FStart (not a loop's wait).
    bool FRunning = false;
    qint64 FStart = 0;
};
