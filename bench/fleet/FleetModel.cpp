#include "FleetModel.h"

#include "AdmissionGate.h"
#include "support/ReconnectSchedule.h"

#include <algorithm>
#include <queue>

namespace {
struct Due {
    qint64 atMs;
    int shop;
    bool listQuery; // a periodic catch-up pass rather than a connection check
    bool operator>(const Due& other) const { return atMs > other.atMs; }
};

// The schedule a connected shop is at when its line drops: most at the start of it (5 s after a
// reconnect, 30 s since the sign-in), some deep in it (signed in again after a long outage: the
// schedule goes on where it stood).
int scheduledAtDrop(QRandomGenerator& mix) {
    const quint32 pick = mix.bounded(100u);
    if (pick < 45)
        return TReconnectSchedule::kConnectedMs;
    if (pick < 90)
        return TReconnectSchedule::kCheckMs;
    const int steps = TReconnectSchedule::kMaxMs / TReconnectSchedule::kStepMs;
    return TReconnectSchedule::kStepMs * (2 + int(mix.bounded(quint32(steps - 1))));
}
} // namespace

FleetModel::FleetModel(int shops, int admitPerSecond, int seconds, Schedule schedule, quint32 seed,
                       quint32 mixSeed)
    : FShops(shops), FAdmit(admitPerSecond), FSecondsRun(seconds), FSchedule(schedule),
      FRandom(seed), FMix(mixSeed), FSeconds(seconds), FFirstAttempts(seconds) {}

const char* FleetModel::Name(Schedule schedule) {
    switch (schedule) {
    case Paced:
        return "paced";
    case Unpaced:
        return "unpaced";
    case Fixed:
        return "fixed";
    }
    return "?";
}

void FleetModel::Run() {
    QRandomGenerator* random = FSchedule == Fixed ? nullptr : &FRandom;
    std::vector<TReconnectSchedule> schedules(FShops, TReconnectSchedule(random));
    std::vector<bool> tried(FShops, false);
    std::vector<bool> refused(FShops, false);
    AdmissionGate gate(FAdmit);
    std::vector<QString> names(FShops);
    for (int shop = 0; shop < FShops; ++shop)
        names[shop] = QString::number(shop);
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    // Each shop was signed in and checking; the restart drops every line at once.
    for (int shop = 0; shop < FShops; ++shop) {
        schedules[shop].SetScheduled(scheduledAtDrop(FMix));
        due.push({schedules[shop].Dropped(), shop, false});
    }

    const qint64 endMs = qint64(FSecondsRun) * 1000;
    while (!due.empty() && due.top().atMs < endMs) {
        const Due d = due.top();
        due.pop();
        const int second = int(d.atMs / 1000);
        Second& s = FSeconds[second];
        TReconnectSchedule& schedule = schedules[d.shop];
        if (d.listQuery) {
            ++s.listQueries;
            due.push({d.atMs + TReconnectSchedule::kCatchUpPassMs, d.shop, true});
            continue;
        }
        // The check comes round: the schedule grows and the next check is set, then the attempt.
        const int wait = schedule.AttemptStarted();
        ++s.attempts;
        if (tried[d.shop])
            ++s.retries;
        else
            ++FFirstAttempts[second];
        tried[d.shop] = true;
        const int retryAfterS = gate.Ask(names[d.shop], d.atMs);
        if (retryAfterS == 0) {
            ++s.signIns;
            ++s.listQueries; // the catch-up after every connect
            schedule.Connected();
            ++FConnected;
            if (FConnected == FShops)
                FLastConnect = second;
            due.push({d.atMs + schedule.CatchUpPhase(), d.shop, true});
            continue;
        }
        if (refused[d.shop])
            ++s.refusedAgain;
        refused[d.shop] = true;
        const int next =
            FSchedule == Unpaced ? wait : schedule.RetryAfter(qint64(retryAfterS) * 1000);
        due.push({d.atMs + next, d.shop, false});
    }
}

FleetModel::Figures FleetModel::Summary() const {
    Figures f;
    for (int i = 0; i < FSecondsRun; ++i) {
        f.firstWavePeak = std::max(f.firstWavePeak, FFirstAttempts[i]);
        if (FFirstAttempts[i] > 0)
            f.lastFirstAttempt = i;
        f.laterWavePeak = std::max(f.laterWavePeak, FSeconds[i].refusedAgain);
        f.peakAttempts = std::max(f.peakAttempts, FSeconds[i].attempts);
        f.peakListQueries = std::max(f.peakListQueries, FSeconds[i].listQueries);
    }
    for (int i = f.lastFirstAttempt + 1; i < FSecondsRun; ++i)
        f.peakReturn = std::max(f.peakReturn, FSeconds[i].attempts);
    f.allConnectedAt = FLastConnect;
    return f;
}
