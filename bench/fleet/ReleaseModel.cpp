#include "ReleaseModel.h"

#include "update/ReleaseTrial.h"
#include "update/Rollout.h"

#include <algorithm>
#include <vector>

namespace {
constexpr qint64 kDay = 86400;
// Relvane puts the kept set back and starts the previous notifier.
constexpr qint64 kRestoreSecs = 5;
// Relvane, watching a start on trial, sees a crashed copy gone within this long.
constexpr qint64 kSupervisorSecs = 3;
// The installer ends the running notifier, installs and starts the new one.
constexpr qint64 kInstallSecs = 10;
const QString kBadVersion = QStringLiteral("1.0.0.3");
} // namespace

ReleaseModel::ReleaseModel(const Assumptions& a, Trial trial, quint32 seed)
    : A(a), FTrial(trial), FRandom(seed) {}

const char* ReleaseModel::Name(Trial trial) {
    switch (trial) {
    case Now:
        return "trial";
    case RestartOnly:
        return "restart-only";
    case WindowGood:
        return "window-good";
    }
    return "";
}

qint64 ReleaseModel::badSpell(qint64 signOn, qint64 installed) {
    if (FTrial == WindowGood)
        return -1; // marked good a second after its start: never rolled back
    const qint64 budget = ReleaseTrial::kGoodWithinSecs;
    // The next sign-ons, when Relvane settles the trial.
    const auto nextSignOn = [&](qint64 t) {
        qint64 s = signOn + kDay;
        while (s <= t)
            s += kDay;
        return s;
    };
    if (FRandom.generateDouble() >= A.crashShare) {
        // Runs without ever opening its socket: its 30 minutes run out.
        if (FTrial == Now)
            return budget + kRestoreSecs;
        const qint64 back = nextSignOn(installed + budget) + kRestoreSecs - installed;
        return back <= A.horizonSecs ? back : -1;
    }
    // Crashes soon after every start. Relvane watches the start it made (the installer's goes
    // through it): it counts the crash at once, starts the version again, and puts the previous
    // set back after the second.
    if (FTrial == Now) {
        qint64 t = installed;
        for (int crash = 0; crash < 2; ++crash)
            t += 5 + FRandom.bounded(56) + kSupervisorSecs;
        return t + kRestoreSecs - installed;
    }
    // Unwatched, each start counts the last one's abnormal end.
    qint64 t = installed;
    int ends = 0;
    for (;;) {
        t += 5 + FRandom.bounded(56); // the crash
        if (t - installed > A.horizonSecs)
            return -1;
        const bool menu = FRandom.generateDouble() < A.restartShare;
        const qint64 menuStart = t + 60 + FRandom.bounded(1141);
        const qint64 signOnStart = nextSignOn(t);
        const bool byMenu = menu && menuStart < signOnStart;
        t = byMenu ? menuStart : signOnStart;
        ++ends;
        // Only Relvane at a sign-on settles.
        if (ends >= 2 && !byMenu)
            return t + kRestoreSecs - installed;
    }
}

ReleaseModel::Figures ReleaseModel::Run() {
    Figures f;
    std::vector<qint64> spells;
    for (int i = 0; i < A.shops; ++i) {
        const QString shop = QStringLiteral("shop-%1").arg(100000 + i);
        if (!Rollout::Takes(shop, kBadVersion, A.share))
            continue;
        ++f.took;
        const qint64 signOn = FRandom.bounded(A.signOnSpreadSecs);
        const double bits =
            A.minBitsPerSec + FRandom.generateDouble() * (A.maxBitsPerSec - A.minBitsPerSec);
        const qint64 installed = signOn + qint64(A.installerBytes * 8 / bits) + kInstallSecs;
        const qint64 spell = badSpell(signOn, installed);
        if (spell < 0) {
            ++f.neverBack;
            ++f.badOverAnHour;
            continue;
        }
        ++f.rolledBack;
        spells.push_back(spell);
        if (spell > 3600)
            ++f.badOverAnHour;
        f.longestBadSecs = std::max(f.longestBadSecs, spell);
        f.lastBackSecs = std::max(f.lastBackSecs, installed + spell);
    }
    if (!spells.empty()) {
        std::nth_element(spells.begin(), spells.begin() + qsizetype(spells.size() / 2),
                         spells.end());
        f.medianBadSecs = double(spells[spells.size() / 2]);
    }
    return f;
}
