// One order's steps in the ledger, on a real file: the commits an order makes before its first
// receipt byte (announced, fetched, handed) and after it (the copy, printed).
#include "ledger/OrderLedger.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QJsonObject orderEvent(int n) {
    return {{QStringLiteral("token"), QStringLiteral("bench-%1").arg(n)},
            {QStringLiteral("status"), QStringLiteral("ORDER")},
            {QStringLiteral("type"), QStringLiteral("DELIVERY")},
            {QStringLiteral("shopId"), QStringLiteral("shop-1001")}};
}

struct LedgerFixture {
    QTemporaryDir dir;
    TOrderLedger ledger{dir.filePath(QStringLiteral("orders.db")),
                        dir.filePath(QStringLiteral("spare.db"))};
    LedgerFixture() { ledger.Open(); }
};

// The steps before the first receipt byte: announced, fetched, handed. The key of its record.
QString upToFirstByte(TOrderLedger& ledger, int n) {
    QJsonObject event = orderEvent(n);
    ledger.Announce(&event);
    ledger.ToPrint(&event);
    const QString key = TOrderLedger::KeyFor(event);
    ledger.Set(key, TOrderLedger::State::Fetched);
    ledger.Handed(key, 1, 0);
    return key;
}

void BeforeFirstByte(benchmark::State& state) {
    LedgerFixture f;
    int n = 0;
    for (auto _ : state) {
        const QString key = upToFirstByte(f.ledger, n++);
        state.PauseTiming();
        f.ledger.Handed(key, 1, 1);
        f.ledger.Set(key, TOrderLedger::State::Printed);
        state.ResumeTiming();
    }
}
BENCHMARK(BeforeFirstByte);

void WholeOrder(benchmark::State& state) {
    LedgerFixture f;
    int n = 0;
    for (auto _ : state) {
        const QString key = upToFirstByte(f.ledger, n++);
        f.ledger.Handed(key, 1, 1);
        f.ledger.Set(key, TOrderLedger::State::Printed);
    }
}
BENCHMARK(WholeOrder);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
