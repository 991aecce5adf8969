#pragma once

#include <QRandomGenerator>

#include <vector>

// What a fleet of shops does, second by second, after the ordering service restarts at t = 0:
// every shop's line drops, and each follows the notifier's own reconnect schedule until the
// service, admitting a limited number of connections a second (tools/devservice's
// AdmissionGate), lets it in; the service tells each one it turns away when to come back.
class FleetModel {
public:
    // Paced: today's drawn waits, and the service's Retry-After honoured, drawn +0-20 %.
    // Unpaced: the drawn waits alone, Retry-After ignored (the notifier before pacing).
    // Fixed: no jitter at all (no drawn waits, Retry-After taken to the second).
    enum Schedule { Paced, Unpaced, Fixed };

    struct Second {
        int attempts = 0;     // connection attempts (each signs in with the shop's code)
        int retries = 0;      // of those, attempts after a refused one
        int refusedAgain = 0; // of those, turned away once more
        int signIns = 0;      // attempts the service admitted
        int listQueries = 0;  // catch-up list queries: one per connect, then every 5 minutes
    };
    struct Figures {
        int firstWavePeak = 0;     // busiest second of the shops' first attempts
        int lastFirstAttempt = -1; // the second of the fleet's last first attempt
        int laterWavePeak = 0;     // busiest second of retries turned away again
        int peakAttempts = 0;      // busiest second of all
        int peakReturn = 0;        // busiest second once every shop had tried once
        int peakListQueries = 0;
        int allConnectedAt = -1; // the second the last shop got in; -1 if not within the run
    };

    // The shops' schedule state at the drop is drawn with mixSeed, the same for every
    // schedule compared; seed draws the waits.
    FleetModel(int shops, int admitPerSecond, int seconds, Schedule schedule, quint32 seed,
               quint32 mixSeed = 2026);

    void Run();
    const std::vector<Second>& Seconds() const { return FSeconds; }
    Figures Summary() const;
    static const char* Name(Schedule schedule);

private:
    int FShops;
    int FAdmit;
    int FSecondsRun;
    Schedule FSchedule;
    QRandomGenerator FRandom;
    QRandomGenerator FMix;
    std::vector<Second> FSeconds;
    std::vector<int> FFirstAttempts;
    int FLastConnect = -1;
    int FConnected = 0;
};
