#pragma once

#include <QAtomicInt>
#include <QString>
#include <QThread>

// Moves the ledger's write-ahead log into its database on a thread of its own. The checkpoint is
// the one step that waits for the disk (it syncs the log and the database); left to SQLite it
// would run inside an order's commit on the program's thread, once every thousand pages.
class TLedgerCheckpoint {
public:
    // Commits between two checkpoints: a few hundred pages of log.
    static constexpr int kCommitsPerCheckpoint = 200;

    explicit TLedgerCheckpoint(const QString& path);
    // Waits for a checkpoint under way; what is left in the log is moved in later.
    ~TLedgerCheckpoint();
    TLedgerCheckpoint(const TLedgerCheckpoint&) = delete;
    TLedgerCheckpoint& operator=(const TLedgerCheckpoint&) = delete;

    // One commit more; every kCommitsPerCheckpoint-th asks for a checkpoint.
    void Committed();
    // Asks for a checkpoint now; requests made while one waits add nothing.
    void Request();

private:
    QThread FThread;
    QObject* FWorker = nullptr;
    QAtomicInt FPending;
    int FCommits = 0;
};
