#pragma once

#include <QRandomGenerator>

#include <vector>

// What a fleet of shops does, second by second, after the ordering service restarts at t = 0:
// every shop's line drops, and each follows the notifier's own reconnect schedule until the
// service, admitting a limited number of connections a second, lets it in.
class FleetModel {
public:
    struct Second {
        int attempts = 0;    // connection attempts (each signs in with the shop's code)
        int retries = 0;     // of those, attempts after a refused one
        int signIns = 0;     // attempts the service admitted
        int listQueries = 0; // catch-up list queries: one per connect, then every 5 minutes
    };
    struct Figures {
        int firstWavePeak = 0; // busiest second of the shops' first attempts
        int laterWavePeak = 0; // busiest second of the attempts after a refusal
        int peakAttempts = 0;
        int peakListQueries = 0;
        int allConnectedAt = -1; // the second the last shop got in; -1 if not within the run
    };

    // spread false: today's fixed schedule; true: the drawn waits with the given seed.
    FleetModel(int shops, int admitPerSecond, int seconds, bool spread, quint32 seed);

    void Run();
    const std::vector<Second>& Seconds() const { return FSeconds; }
    Figures Summary() const;

private:
    int FShops;
    int FAdmit;
    int FSecondsRun;
    bool FSpread;
    QRandomGenerator FRandom;
    std::vector<Second> FSeconds;
    std::vector<int> FFirstAttempts;
    int FLastConnect = -1;
    int FConnected = 0;
};
