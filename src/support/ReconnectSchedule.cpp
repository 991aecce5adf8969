/*
 * Computes reconnect waits in milliseconds from one running value, FScheduled, and leaves the
 * timing to the caller. Attempts raise it up to a cap; a restored line or network sets it back.
 * With a random generator the waits are spread, without one they are fixed.
 */
#include "support/ReconnectSchedule.h"

#include <QRandomGenerator>

#include <algorithm>

int TReconnectSchedule::AttemptStarted() {
    // From the initial 30000 the first attempt gives 60000, and the ninth reaches the cap of
    // 300000.
    FScheduled = std::min(FScheduled + kStepMs, kMaxMs);
    return Draw(FScheduled);
}

int TReconnectSchedule::Connected() {
    FScheduled = kConnectedMs;
    return FScheduled;
}

int TReconnectSchedule::Dropped() {
    // Without spreading, the running check simply comes round: today's lock-step.
    return FRandom ? Uniform(kDroppedMinMs, kDroppedMaxMs) : FScheduled;
}

int TReconnectSchedule::RetryAfter(qint64 askedMs) {
    // Clamped as 64 bits before narrowing, so a huge request cannot overflow the int. A request of
    // 100000 is then drawn from 100000 to 120000.
    const int bounded = int(std::clamp<qint64>(askedMs, kRetryAfterMinMs, kRetryAfterMaxMs));
    if (!FRandom)
        return bounded;
    return Uniform(bounded, bounded + int(qint64(bounded) * kRetryAfterSpreadPercent / 100));
}

int TReconnectSchedule::NetworkUp() {
    FScheduled = kStepMs;
    return FRandom ? Uniform(0, 3000) : 0;
}

int TReconnectSchedule::CatchUpPhase() {
    return FRandom ? Uniform(0, kCatchUpPassMs - 1) : kCatchUpPassMs;
}

int TReconnectSchedule::Draw(int scheduledMs) {
    return FRandom ? Uniform(scheduledMs / 2, scheduledMs) : scheduledMs;
}

int TReconnectSchedule::Uniform(int lowMs, int highMs) {
    // bounded() excludes its limit, so the 1 makes highMs itself possible. Callers check FRandom
    // first.
    return lowMs + static_cast<int>(FRandom->bounded(static_cast<quint32>(highMs - lowMs) + 1));
}
