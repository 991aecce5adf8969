#pragma once

#include <QtGlobal>

class QRandomGenerator;

// When the notifier next tries the order socket. Every shop runs the same schedule, so each
// wait is drawn at random below its scheduled value: a service that restarts, or a city's
// network that comes back, then meets its shops spread over time instead of all in one second.
// The controller and the fleet model (bench/fleet) both run this one class.
class TReconnectSchedule {
public:
    static constexpr int kCheckMs = 30000;    // the check after sign-in
    static constexpr int kConnectedMs = 5000; // the check after a reconnect
    static constexpr int kStepMs = 30000;     // each failed attempt waits this much longer
    static constexpr int kMaxMs = 300000;     // and never longer than this
    static constexpr int kCatchUpPassMs = 300000;
    // The first attempt after an open line dropped. A line that drops while the network stays up
    // is most often the service going away, and then every shop drops in the same second: the
    // window has to be wide enough that their first attempts come no faster than a restarting
    // service admits them (bench/fleet). A shop's own network outage ends in NetworkUp instead.
    static constexpr int kDroppedMinMs = 1000;
    static constexpr int kDroppedMaxMs = 60000;
    // A service's Retry-After is kept within these bounds and drawn up to this much longer, so a
    // fleet told "30" does not come back in one second.
    static constexpr int kRetryAfterMinMs = 1000;
    static constexpr int kRetryAfterMaxMs = 600000;
    static constexpr int kRetryAfterSpreadPercent = 20;

    // random may be null: today's fixed schedule, for the fleet model's comparison.
    explicit TReconnectSchedule(QRandomGenerator* random) : FRandom(random) {}

    // The scheduled (undrawn) interval of the check now in force.
    int Scheduled() const { return FScheduled; }
    void SetScheduled(int ms) { FScheduled = ms; }

    // An attempt starts: the schedule grows by one step; returns the drawn wait to the next check.
    int AttemptStarted();
    // The line is open again; returns the check interval.
    int Connected();
    // An open line dropped (the service went away); returns the wait before the first attempt.
    int Dropped();
    // The service answered 429 or 503 with Retry-After (ms, as read): the wait to the next
    // attempt instead of the scheduled one, bounded and drawn within +0-20 % of it.
    int RetryAfter(qint64 askedMs);
    // The network came up or the machine woke; returns the wait before the quick check.
    int NetworkUp();
    // The first delay of the periodic catch-up pass, so each shop has its own phase.
    int CatchUpPhase();
    // A scheduled wait drawn uniformly between half of it and all of it.
    int Draw(int scheduledMs);

private:
    int Uniform(int lowMs, int highMs);

    QRandomGenerator* FRandom;
    int FScheduled = kCheckMs;
};
