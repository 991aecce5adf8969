// One order's steps in the ledger, on a real file, as the program's thread spends them: the
// steps an order takes before its first receipt byte (announced, fetched, handed) and after it
// (the copy, printed); the same while another program holds the database's write lock; and a
// start on a file holding a million records past the week, until the first order is announced.
#include "ledger/OrderLedger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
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

// Another program holds the write lock all along: every step meets it.
void WholeOrderWhileLocked(benchmark::State& state) {
    LedgerFixture f;
    QJsonObject first = orderEvent(-1);
    f.ledger.Announce(&first);
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        holder.setDatabaseName(f.dir.filePath(QStringLiteral("orders.db")));
        holder.open();
        QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE"));
        int n = 0;
        for (auto _ : state) {
            const QString key = upToFirstByte(f.ledger, n++);
            f.ledger.Handed(key, 1, 1);
            f.ledger.Set(key, TOrderLedger::State::Printed);
        }
        QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
        holder.close();
    }
    QSqlDatabase::removeDatabase("holder");
}
BENCHMARK(WholeOrderWhileLocked)->Iterations(20)->Unit(benchmark::kMillisecond);

// A file of a million printed records of eight days ago, made once and copied for each start.
QString oldRecordsFile() {
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.db"));
    if (QFileInfo::exists(file))
        return file;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "make");
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral(
            "CREATE TABLE orders(key TEXT PRIMARY KEY, token TEXT, status TEXT, type TEXT, state "
            "INTEGER NOT NULL, reason TEXT, copies INTEGER, done INTEGER, queue TEXT, job "
            "INTEGER, event TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL)"));
        q.exec(QStringLiteral("CREATE INDEX orders_state ON orders(state)"));
        q.exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
        const qint64 at = QDateTime::currentMSecsSinceEpoch() - 8LL * 24 * 3600 * 1000;
        db.transaction();
        q.prepare(QStringLiteral(
            "INSERT INTO orders VALUES(?, ?, 'ORDER', 'order', 4, '', 1, 1, '', 0, ?, ?, ?)"));
        for (int i = 0; i < 1000000; ++i) {
            const QString token = QStringLiteral("old-%1-a2b4-4f08-8e61-0c7b93f2d4a5").arg(i, 8);
            q.addBindValue(token + QStringLiteral("\nORDER"));
            q.addBindValue(token);
            q.addBindValue(QStringLiteral("{\"order_type\":\"DELIVERY\",\"status\":\"ORDER\","
                                          "\"token\":\"%1\"}")
                               .arg(token));
            q.addBindValue(at + i);
            q.addBindValue(at + i);
            q.exec();
        }
        db.commit();
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase("make");
    return file;
}

// The program's thread from Open to the first order announced; the file's size before.
void StartWithAMillionOldRecords(benchmark::State& state) {
    const QString made = oldRecordsFile();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("orders.db"));
        QFile::copy(made, file);
        state.counters["file_MB"] = double(QFileInfo(file).size()) / (1 << 20);
        state.ResumeTiming();
        {
            TOrderLedger ledger(file, dir.filePath(QStringLiteral("spare.db")));
            ledger.Open();
            QJsonObject event = orderEvent(0);
            ledger.Announce(&event);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(StartWithAMillionOldRecords)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
