// The bad-release model: how many shops take a release that never works, how many roll back,
// and how long until the last is back on the good version.
#include "ReleaseModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {
// A negative count is the model's mark for a time that never came, so it gets words instead of
// figures. Leftover seconds are dropped: 5405 gives "1 h 30 min".
QString duration(qint64 secs) {
    if (secs < 0)
        return QStringLiteral("not within the run");
    return QStringLiteral("%1 h %2 min").arg(secs / 3600).arg(secs % 3600 / 60);
}
} // namespace

// Ends with 0 once the figures are printed, 1 when --check finds the goal missed, and 2 for an
// option value it refuses.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Publishes a release that never works to N shops at a rollout share and prints how many "
        "take it, how many roll back and how long until the last one is back on the good "
        "version. --check fails when more than 1 % of the shops are left on the bad version "
        "for more than an hour.");
    parser.addHelpOption();
    const QCommandLineOption shops("shops", "number of shops", "n", "100000");
    const QCommandLineOption share("share", "rollout share in percent", "n", "10");
    const QCommandLineOption seed("seed", "random seed", "n", "1");
    const QCommandLineOption trial("trial",
                                   "trial (today's), restart-only (rolled back only at a "
                                   "sign-on) or window-good (good once the window shows)",
                                   "name", "trial");
    const QCommandLineOption check("check", "end with 1 when the goal is missed");
    parser.addOptions({shops, share, seed, trial, check});
    parser.process(app);

    ReleaseModel::Assumptions a;
    a.shops = parser.value(shops).toInt();
    a.share = parser.value(share).toInt();
    // Text that is no number reads as 0, so a mistyped --shops is refused here too. A positive
    // count also keeps the percentage printed below from dividing by zero.
    if (a.shops <= 0 || a.share < 0 || a.share > 100) {
        std::fprintf(stderr, "release_fleet: --shops must be positive, --share 0 to 100\n");
        return 2;
    }
    ReleaseModel::Trial t = ReleaseModel::Now;
    bool known = false;
    // The option is matched against the model's own names, which the result line prints as well. A
    // new trial has to be added to this list before it can be chosen.
    for (ReleaseModel::Trial k :
         {ReleaseModel::Now, ReleaseModel::RestartOnly, ReleaseModel::WindowGood})
        if (parser.value(trial) == QLatin1String(ReleaseModel::Name(k))) {
            t = k;
            known = true;
        }
    if (!known) {
        std::fprintf(stderr, "release_fleet: --trial is trial, restart-only or window-good\n");
        return 2;
    }
    // The seed fixes every draw, so the same options give the same figures again.
    ReleaseModel model(a, t, parser.value(seed).toUInt());
    const ReleaseModel::Figures f = model.Run();
    // The median and the longest time cover only shops that came back, counted from each one's
    // install; the last return is counted from the release.
    std::printf("%d shops, a bad release at %d %% (%s): %d took it, %d rolled back, %d not back "
                "within %lld days; median time on it %s, longest %s, the last back %s after the "
                "release; "
                "%d shops (%.2f %%) on it for more than an hour\n",
                a.shops, a.share, ReleaseModel::Name(t), f.took, f.rolledBack, f.neverBack,
                a.horizonSecs / 86400, qPrintable(duration(qint64(f.medianBadSecs))),
                qPrintable(duration(f.longestBadSecs)), qPrintable(duration(f.lastBackSecs)),
                f.badOverAnHour, 100.0 * f.badOverAnHour / a.shops);
    // Measured against the whole fleet, not just the shops that took the release. Whole numbers
    // keep the limit exact: of 100000 shops, 1000 pass and 1001 fail.
    if (parser.isSet(check) && f.badOverAnHour * 100 > a.shops) {
        std::printf("goal missed: more than 1 %% of the shops on a version that is not good "
                    "after an hour\n");
        return 1;
    }
    return 0;
}
