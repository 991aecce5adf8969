#pragma once

#include <QRandomGenerator>
#include <QString>

// What a bad release does to a fleet of shops: it is published at t = 0 with a rollout share,
// each shop takes it (or not) by its own stable bucket (the notifier's Rollout code) when
// Relvane runs at its next sign-on, and the release never works. Most shops' copies run with
// the order socket never open; the others crash soon after every start. The trial decides
// when each shop is back on the good version.
class ReleaseModel {
public:
    // Now: as the notifier and Relvane do it (good only once the job is done, 30 minutes of
    // running and the notifier's hand-over to Relvane, Relvane watching the start it made).
    // RestartOnly: the same marks, but only Relvane at a sign-on rolls back; a crashed copy
    // waits for the shop to start it from the menu (after 1-20 minutes, or not that day).
    // WindowGood: good as soon as the sign-in window is shown (the trial before this one).
    enum Trial { Now, RestartOnly, WindowGood };

    struct Assumptions {
        int shops = 100000;
        int share = 10;
        // Sign-ons spread over this long after the publication, then one a day.
        qint64 signOnSpreadSecs = 8 * 3600;
        qint64 installerBytes = 40ll << 20;
        // Shops' download speeds, drawn evenly between these (bits a second).
        double minBitsPerSec = 1e6, maxBitsPerSec = 20e6;
        // The share of crashing copies, and of shops that start the notifier again from the
        // menu after a crash (after 1-20 minutes).
        double crashShare = 0.3, restartShare = 0.8;
        qint64 horizonSecs = 7 * 86400;
    };

    struct Figures {
        int took = 0;
        int rolledBack = 0;
        // Taken and not back on the good version within the horizon.
        int neverBack = 0;
        // Shops on the bad version for more than an hour.
        int badOverAnHour = 0;
        qint64 lastBackSecs = -1;
        double medianBadSecs = 0;
        // The longest a shop that came back was on it.
        qint64 longestBadSecs = 0;
    };

    ReleaseModel(const Assumptions& a, Trial trial, quint32 seed);
    Figures Run();
    static const char* Name(Trial trial);

private:
    // Seconds a shop that took it at installed stays on it; -1 when not within the horizon.
    qint64 badSpell(qint64 signOn, qint64 installed);

    Assumptions A;
    Trial FTrial;
    QRandomGenerator FRandom;
};
