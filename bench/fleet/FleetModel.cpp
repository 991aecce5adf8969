#include "FleetModel.h"

#include "support/ReconnectSchedule.h"

#include <algorithm>
#include <queue>

namespace {
struct Due {
    qint64 atMs;
    int shop;
    bool listQuery; // a periodic catch-up pass rather than a connection attempt
    bool operator>(const Due& other) const { return atMs > other.atMs; }
};
} // namespace

FleetModel::FleetModel(int shops, int admitPerSecond, int seconds, bool spread, quint32 seed)
    : FShops(shops), FAdmit(admitPerSecond), FSecondsRun(seconds), FSpread(spread), FRandom(seed),
      FSeconds(seconds), FFirstAttempts(seconds) {}

void FleetModel::Run() {
    std::vector<TReconnectSchedule> schedules(FShops,
                                              TReconnectSchedule(FSpread ? &FRandom : nullptr));
    std::vector<bool> tried(FShops, false);
    std::vector<int> admitted(FSecondsRun, 0);
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    // Each shop was signed in and checking; the restart drops every line at once.
    for (int shop = 0; shop < FShops; ++shop)
        due.push({schedules[shop].Dropped(), shop, false});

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
        ++s.attempts;
        if (tried[d.shop])
            ++s.retries;
        else
            ++FFirstAttempts[second];
        tried[d.shop] = true;
        const int wait = schedule.AttemptStarted();
        if (admitted[second] < FAdmit) {
            ++admitted[second];
            ++s.signIns;
            ++s.listQueries; // the catch-up after every connect
            schedule.Connected();
            ++FConnected;
            if (FConnected == FShops)
                FLastConnect = second;
            due.push({d.atMs + schedule.CatchUpPhase(), d.shop, true});
        } else {
            due.push({d.atMs + wait, d.shop, false});
        }
    }
}

FleetModel::Figures FleetModel::Summary() const {
    Figures f;
    for (int i = 0; i < FSecondsRun; ++i) {
        f.firstWavePeak = std::max(f.firstWavePeak, FFirstAttempts[i]);
        f.laterWavePeak = std::max(f.laterWavePeak, FSeconds[i].retries);
        f.peakAttempts = std::max(f.peakAttempts, FSeconds[i].attempts);
        f.peakListQueries = std::max(f.peakListQueries, FSeconds[i].listQueries);
    }
    f.allConnectedAt = FLastConnect;
    return f;
}
