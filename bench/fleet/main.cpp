// The fleet model: N shops after a service restart, today's schedule beside the drawn one.
#include "FleetChart.h"
#include "FleetModel.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

namespace {
void printFigures(const char* name, const FleetModel::Figures& f, int admit) {
    std::printf("%-6s first wave %6d/s  later wave %6d/s (%5.1f %% of the first)  peak attempts "
                "%6d/s (%4.1f x admission)  peak list queries %6d/s  all connected %s\n",
                name, f.firstWavePeak, f.laterWavePeak,
                f.firstWavePeak ? 100.0 * f.laterWavePeak / f.firstWavePeak : 0.0, f.peakAttempts,
                double(f.peakAttempts) / admit, f.peakListQueries,
                f.allConnectedAt < 0 ? "not within the run"
                                     : qPrintable(QString::number(f.allConnectedAt + 1) + " s"));
}
bool meetsGoals(const FleetModel::Figures& f, int admit) {
    const struct {
        bool met;
        const char* goal;
    } goals[] = {
        {f.laterWavePeak * 10 <= f.firstWavePeak, "no later wave above 10 % of the first"},
        {f.allConnectedAt >= 0 && f.allConnectedAt < 120, "everyone connected within 120 s"},
        {f.peakAttempts <= 3 * admit, "peak attempts at most 3x admission"},
    };
    bool all = true;
    for (const auto& g : goals) {
        if (!g.met)
            std::printf("goal missed: %s\n", g.goal);
        all = all && g.met;
    }
    return all;
}
} // namespace

int main(int argc, char** argv) {
    // Text in the chart needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulates N shops after the ordering service restarts at t = 0 and prints, for each "
        "second, the connection attempts, sign-ins and list queries under today's fixed "
        "schedule and under the drawn one.");
    parser.addHelpOption();
    const QCommandLineOption shops("shops", "number of shops", "n", "100000");
    const QCommandLineOption admit("admit", "connections the service admits a second", "n", "2000");
    const QCommandLineOption seconds("seconds", "length of the run", "s", "600");
    const QCommandLineOption seed("seed", "random seed of the drawn schedule", "n", "1");
    const QCommandLineOption png("png", "write the chart to this PNG file", "file");
    const QCommandLineOption quiet("summary", "print only the summary, not every second");
    const QCommandLineOption check(
        "check", "end with 1 unless the drawn schedule meets the goals: no later wave above 10 % "
                 "of the first, everyone connected within 120 s, peak attempts at most 3x "
                 "admission");
    parser.addOptions({shops, admit, seconds, seed, png, quiet, check});
    parser.process(app);

    const int n = parser.value(shops).toInt();
    const int a = parser.value(admit).toInt();
    const int t = parser.value(seconds).toInt();
    if (n <= 0 || a <= 0 || t <= 0) {
        std::fprintf(stderr, "fleet: --shops, --admit and --seconds must be positive\n");
        return 2;
    }
    FleetModel today(n, a, t, false, 0);
    FleetModel spread(n, a, t, true, parser.value(seed).toUInt());
    today.Run();
    spread.Run();

    if (!parser.isSet(quiet)) {
        std::printf("second  today: attempts sign-ins lists   drawn: attempts sign-ins lists\n");
        for (int i = 0; i < t; ++i) {
            const auto& o = today.Seconds()[i];
            const auto& s = spread.Seconds()[i];
            std::printf("%6d  %16d %8d %5d  %15d %8d %5d\n", i, o.attempts, o.signIns,
                        o.listQueries, s.attempts, s.signIns, s.listQueries);
        }
    }
    std::printf("%d shops, the service admits %d connections a second\n", n, a);
    printFigures("today", today.Summary(), a);
    printFigures("drawn", spread.Summary(), a);
    if (parser.isSet(png) && !DrawFleetChart(today, spread, a, parser.value(png))) {
        std::fprintf(stderr, "fleet: cannot write %s\n", qPrintable(parser.value(png)));
        return 1;
    }
    return parser.isSet(check) && !meetsGoals(spread.Summary(), a) ? 1 : 0;
}
