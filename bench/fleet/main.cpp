// The fleet model: N shops after a service restart, with and without the service's pacing.
#include "FleetChart.h"
#include "FleetModel.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

namespace {
// The help text of --check names these rates as well; change both together.
const int kCheckRates[] = {500, 1000, 2000};

// admit must not be 0, as two ratios divide by it. A first wave of 0 prints 0 % instead of
// dividing. Seconds count from 0, so a last shop let in during second 109 prints as 110 s.
void printFigures(const char* name, const FleetModel::Figures& f, int admit) {
    std::printf("%-8s first wave %6d/s  later wave %6d/s (%5.1f %% of the first)  peak attempts "
                "%6d/s (%4.1f x admission), after the first wave %6d/s (%4.1f x)  peak list "
                "queries %6d/s  all connected %s\n",
                name, f.firstWavePeak, f.laterWavePeak,
                f.firstWavePeak ? 100.0 * f.laterWavePeak / f.firstWavePeak : 0.0, f.peakAttempts,
                double(f.peakAttempts) / admit, f.peakReturn, double(f.peakReturn) / admit,
                f.peakListQueries,
                f.allConnectedAt < 0 ? "not within the run"
                                     : qPrintable(QString::number(f.allConnectedAt + 1) + " s"));
}

// The goals, relative to the service: a fleet that comes back as fast as it is admitted, without
// piling up on it.
bool meetsGoals(const FleetModel::Figures& f, int shops, int admit) {
    // For 100000 shops this is 300 s at 500 admissions a second, 180 s at 1000 and 120 s at 2000.
    // A run shorter than the fleet needs misses the goal, whatever the schedule.
    const double connectBound = 1.2 * shops / admit + 60;
    const struct {
        bool met;
        QString goal;
    } goals[] = {
        {f.laterWavePeak * 10 <= f.firstWavePeak,
         QStringLiteral("no later wave above 10 % of the first")},
        {f.allConnectedAt >= 0 && f.allConnectedAt + 1 <= connectBound,
         QStringLiteral("everyone connected within %1 s").arg(connectBound)},
        {f.peakReturn * 2 <= 3 * admit,
         QStringLiteral("peak attempts after the first wave at most 1.5x admission")},
    };
    bool all = true;
    // Goes through every goal even after a miss, so that one run reports all that were missed.
    for (const auto& g : goals) {
        if (!g.met)
            std::printf("goal missed at %d/s: %s\n", admit, qPrintable(g.goal));
        all = all && g.met;
    }
    return all;
}

// Compares with FleetModel::Name, so the option takes exactly the names the summary prints, in
// lower case. out is left alone when nothing matches.
bool parseSchedule(const QString& text, FleetModel::Schedule* out) {
    for (FleetModel::Schedule s : {FleetModel::Paced, FleetModel::Unpaced, FleetModel::Fixed})
        if (text == QLatin1String(FleetModel::Name(s))) {
            *out = s;
            return true;
        }
    return false;
}
} // namespace

int main(int argc, char** argv) {
    // Text in the chart needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulates N shops after the ordering service restarts at t = 0, against a service that "
        "admits so many connections a second and tells the others when to come back (503 with "
        "Retry-After), and prints for each second the connection attempts, sign-ins and list "
        "queries of the unpaced schedule (Retry-After ignored) and the paced one.");
    parser.addHelpOption();
    const QCommandLineOption shops("shops", "number of shops", "n", "100000");
    const QCommandLineOption admit("admit", "connections the service admits a second", "n", "1000");
    const QCommandLineOption seconds("seconds", "length of the run", "s", "600");
    const QCommandLineOption seed("seed", "random seed of the drawn waits", "n", "1");
    const QCommandLineOption png("png", "write the chart (unpaced beside paced) to this PNG",
                                 "file");
    const QCommandLineOption quiet("summary", "print only the summary, not every second");
    const QCommandLineOption schedule("schedule",
                                      "the schedule --check judges: paced (the notifier's), "
                                      "unpaced (Retry-After ignored) or fixed (no jitter)",
                                      "name", "paced");
    const QCommandLineOption check(
        "check", "run at 500, 1000 and 2000 admissions a second and end with 1 unless the "
                 "schedule meets the goals at each: everyone connected within 1.2 x N / "
                 "admission + 60 s, peak attempts once every shop has tried at most 1.5x "
                 "admission, no later wave (retries turned away again) above 10 % of the first");
    parser.addOptions({shops, admit, seconds, seed, png, quiet, schedule, check});
    // Ends the program itself for --help or an unknown option; what follows sees only options that
    // parsed.
    parser.process(app);

    const int n = parser.value(shops).toInt();
    const int a = parser.value(admit).toInt();
    const int t = parser.value(seconds).toInt();
    FleetModel::Schedule judged = FleetModel::Paced;
    // toInt gives 0 for text that is no number, so that is turned away here too. The model sizes
    // its vectors by shops and seconds, and the figures are divided by the admission rate.
    if (n <= 0 || a <= 0 || t <= 0) {
        std::fprintf(stderr, "fleet: --shops, --admit and --seconds must be positive\n");
        return 2;
    }
    // Checked even without --check, though only --check uses the schedule. Exit code 2 means wrong
    // arguments, 1 a missed goal or an unwritten chart.
    if (!parseSchedule(parser.value(schedule), &judged)) {
        std::fprintf(stderr, "fleet: --schedule is paced, unpaced or fixed\n");
        return 2;
    }
    const quint32 s = parser.value(seed).toUInt();

    if (parser.isSet(check)) {
        bool all = true;
        for (int rate : kCheckRates) {
            // A fresh model for each rate, because Run adds to the counts a model already holds.
            // --admit plays no part here, and --png is not looked at.
            FleetModel model(n, rate, t, judged, s);
            model.Run();
            std::printf("%d shops, the service admits %d connections a second\n", n, rate);
            printFigures(FleetModel::Name(judged), model.Summary(), rate);
            // meetsGoals stands before the && so that it still runs, and prints its misses, after
            // an earlier rate has failed.
            all = meetsGoals(model.Summary(), n, rate) && all;
        }
        return all ? 0 : 1;
    }

    // Same seed and same default mixSeed: both fleets start from the same schedule state at the
    // drop, and the two runs differ in whether Retry-After is followed.
    FleetModel unpaced(n, a, t, FleetModel::Unpaced, s);
    FleetModel paced(n, a, t, FleetModel::Paced, s);
    unpaced.Run();
    paced.Run();
    if (!parser.isSet(quiet)) {
        std::printf("second  unpaced: attempts sign-ins lists   paced: attempts sign-ins lists\n");
        // Seconds() has exactly t entries in both models, one for each second of the run, quiet
        // ones included.
        for (int i = 0; i < t; ++i) {
            const auto& o = unpaced.Seconds()[i];
            const auto& p = paced.Seconds()[i];
            std::printf("%6d  %18d %8d %5d  %14d %8d %5d\n", i, o.attempts, o.signIns,
                        o.listQueries, p.attempts, p.signIns, p.listQueries);
        }
    }
    std::printf("%d shops, the service admits %d connections a second\n", n, a);
    printFigures("unpaced", unpaced.Summary(), a);
    printFigures("paced", paced.Summary(), a);
    // The chart is drawn only when --png is given. The summary is already printed by then, so a
    // failed write loses only the picture.
    if (parser.isSet(png) && !DrawFleetChart(unpaced, paced, a, parser.value(png))) {
        std::fprintf(stderr, "fleet: cannot write %s\n", qPrintable(parser.value(png)));
        return 1;
    }
    return 0;
}
