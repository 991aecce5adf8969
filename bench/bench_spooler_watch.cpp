// One pass of the spooler watch over N receipts a stopped queue holds, against a private cupsd:
// how long a pass takes (the asks run on the printer worker's thread; the UI thread only
// serves their answers).
#include "../tests/print/PrivateCups.h"
#include "common/TestUtil.h"
#include "platform/IPrinterSystem.h"
#include "print/PrinterWorker.h"
#include "print/SpoolerJobWatch.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {
constexpr int kMostJobs = 50;

// The private spooler with a stopped queue holding kMostJobs raw jobs; their numbers.
const QList<int>& heldJobs() {
    static PrivateCups* cups = nullptr;
    static QList<int> ids;
    if (cups)
        return ids;
    cups = new PrivateCups(TestUtil::makeTempDir(QStringLiteral("cups-bench")));
    if (!cups->start() ||
        !cups->addQueue(QStringLiteral("Bench"),
                        QStringLiteral("capture:") + cups->dir() + QStringLiteral("/b.bin")) ||
        !cups->admin(QStringLiteral("cupsdisable"), {QStringLiteral("Bench")}))
        return ids;
    for (int i = 0; i < kMostJobs; ++i) {
        auto printer = IPrinterSystem::instance()->OpenPrinter(QStringLiteral("Bench"));
        if (!printer || !printer->StartDoc(QStringLiteral("bench")) || !printer->StartPage() ||
            printer->Write("receipt\n") < 0 || !printer->EndPage() || !printer->EndDoc())
            break;
        ids << printer->JobId();
        printer->Close();
    }
    return ids;
}

void AskSpooler(benchmark::State& state) {
    const QList<int>& ids = heldJobs();
    if (ids.size() < state.range(0)) {
        state.SkipWithError("no private cupsd with held jobs here");
        return;
    }
    TPrinterWorker worker;
    TSpoolerJobWatch watch;
    watch.SetWorker(&worker);
    for (int i = 0; i < state.range(0); ++i)
        watch.Watch(QStringLiteral("Bench"), ids[i], {});
    for (auto _ : state) {
        watch.AskSpooler();
        while (watch.Asking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (watch.Watching() != state.range(0))
        state.SkipWithError("a held job ended");
}
BENCHMARK(AskSpooler)->Arg(1)->Arg(10)->Arg(kMostJobs)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
