#pragma once

#include <QDateTime>
#include <QRandomGenerator>

// Time as the program sees it: the current time, the pauses it makes, and the intervals of its
// timers. Tests install a clock that moves faster instead of editing the rules.
class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
    // Waits while the event loop runs on (timers, sockets and windows go on).
    virtual void pause(int ms) = 0;
    // The real number of milliseconds a timer waits for a rule's interval of ms.
    virtual int timerInterval(int ms) const = 0;

    // The process's one random source, which spreads the waits of the reconnect schedule;
    // seeded once per process. A test's clock returns one with a fixed seed.
    virtual QRandomGenerator& random();

    // The installed clock; the system clock when none is set. BRIVANTA_TIME_SCALE (a divisor,
    // for tests of the whole program) shortens the system clock's pauses and intervals.
    static IClock* instance();
    static void setInstance(IClock* clock);
};
