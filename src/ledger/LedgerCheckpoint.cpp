/*
 * Counts commits and runs SQLite checkpoints for them on a low-priority thread. Committed leads to
 * Request, which queues the worker's run; FPending, shared by both threads, is 1 from the request
 * until run starts, so at most one run waits in the queue.
 */
#include "ledger/LedgerCheckpoint.h"

#include "support/ErrorManager.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Lives on the checkpoint thread, with a connection of its own (a connection serves one thread).
class CheckpointWorker : public QObject {
public:
    CheckpointWorker(const QString& path, QAtomicInt* pending)
        : FPath(path), FConnection(QStringLiteral("ledger-checkpoint-%1").arg(quintptr(this))),
          FPending(pending) {}
    ~CheckpointWorker() override {
        if (!QSqlDatabase::contains(FConnection))
            return;
        QSqlDatabase::database(FConnection, false).close();
        QSqlDatabase::removeDatabase(FConnection);
    }

    void run() {
        // Cleared before the work: a request made during this checkpoint queues another run, which
        // picks up commits this one may miss.
        FPending->storeRelease(0);
        // Made on the first run, not in the constructor, which executes on the creator's thread.
        if (!QSqlDatabase::contains(FConnection)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
            db.setDatabaseName(FPath);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        }
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (!db.isOpen() && !db.open())
            return logOnce(db.lastError().text());
        // Passive: it never holds up a commit on the program's thread.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
            logOnce(q.lastError().text());
    }

private:
    void logOnce(const QString& why) {
        // Only the first failure is logged, even if later runs succeed in between.
        if (!FLogged)
            TErrorManager::Log(QStringLiteral("Ledger : checkpoint failed: ") + why);
        FLogged = true;
    }

    QString FPath;
    QString FConnection;
    QAtomicInt* FPending;
    bool FLogged = false;
};

} // namespace

TLedgerCheckpoint::TLedgerCheckpoint(const QString& path) {
    auto* worker = new CheckpointWorker(path, &FPending);
    worker->moveToThread(&FThread);
    // Deleted on its own thread, where its connection was made.
    QObject::connect(&FThread, &QThread::finished, worker, &QObject::deleteLater);
    FWorker = worker;
    FThread.setObjectName(QStringLiteral("ledger-checkpoint"));
    FThread.start(QThread::LowPriority);
}

TLedgerCheckpoint::~TLedgerCheckpoint() {
    FThread.quit();
    // The worker writes to FPending through a pointer, so its thread must end before the members
    // are destroyed.
    FThread.wait();
}

void TLedgerCheckpoint::Committed() {
    // Calls 1 to 199 return here; the 200th starts the count again and asks for a checkpoint.
    if (++FCommits < kCommitsPerCheckpoint)
        return;
    FCommits = 0;
    Request();
}

void TLedgerCheckpoint::Request() {
    if (!FPending.testAndSetAcquire(0, 1))
        return;
    auto* worker = static_cast<CheckpointWorker*>(FWorker);
    QMetaObject::invokeMethod(
        worker, [worker] { worker->run(); }, Qt::QueuedConnection);
}
