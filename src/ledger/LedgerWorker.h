#pragma once

#include "ledger/OrderLedger.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>

// The ledger's SQLite files, on a thread of its own: every connection is made, used and closed
// there. The steps come queued in the order the ledger took them and are committed in that
// order, a group at a time; between groups it prunes, gives space back and checkpoints, a
// small step at a time. A step the data folder refuses goes to the spare in the runtime folder;
// the data folder is tried again at the next step and takes the spare back once it takes writes.
class TLedgerWorker : public QObject {
public:
    struct Write {
        enum class Kind { Announce, Store, Forget, LastOpen };
        Kind kind = Kind::Store;
        // The whole record; its key only to forget it. An empty eventText keeps the stored event.
        TOrderLedger::Record record;
        qint64 updated = 0;
        qint64 lastOpen = 0;
        // Printed: synced to disk once committed.
        bool sync = false;
        // The crash tests' seam: the process dies once this is committed.
        bool kill = false;
        quint64 ticket = 0;
    };
    struct Loaded {
        // The records of the week, with the time of their last step (ms since the epoch).
        QList<QPair<TOrderLedger::Record, qint64>> records;
        QDateTime lastOpen;
        bool usingMain = true;
    };
    // Called on the worker's thread.
    struct Reports {
        std::function<void(const Loaded&)> loaded;
        std::function<void(quint64 ticket)> written;
        // Where the records go now; notice: the shop is to be told the data folder refuses.
        std::function<void(bool usingMain, bool notice)> where;
    };

    static constexpr int kBusyMs = 250;
    static constexpr int kBusyAfterRefusalMs = 50;
    static constexpr int kPruneBatch = 2000;
    static constexpr int kStepPauseMs = 10;
    static constexpr int kVacuumPages = 512;
    static constexpr int kFirstMaintainMs = 1000;
    static constexpr int kRetryMs = 2000;
    // Past this a full check at start reads too much; a damaged table still fails the load.
    static constexpr qint64 kQuickCheckMaxBytes = 32LL << 20;
    // A file holding more than this is not rewritten in one go to give its space back.
    static constexpr qint64 kConvertMaxBytes = 64LL << 20;

    TLedgerWorker(const QString& path, const QString& sparePath, Reports reports);
    ~TLedgerWorker() override;

    // Any thread: queues a step.
    void Enqueue(Write write);

    // The worker's thread only.
    void Open(const QStringList& oldJournals);
    void Maintain();
    // Writes what is queued, checkpoints and closes.
    void Finish();

private:
    enum class Phase { Idle, Prune, Vacuum, Checkpoint };

    void drain();
    // Commits the steps in the main database, with the spare merged back first; else in the
    // spare; else keeps them for the next try. True where main took them.
    bool commit(const QList<Write>& writes);
    bool commitIn(const QString& connection, const QList<Write>& writes, bool withSpare);
    bool apply(const QString& connection, const Write& w);
    bool mergeSpareInto(const QString& connection, int* count);
    void refused(const QString& why);
    void sync();
    bool tryMain();
    void setBusy(const QString& connection, int ms);

    void maintainStep();
    void scheduleStep(int ms);
    // Rows pruned, or -1 when the database refused.
    int pruneStep();
    bool vacuumStep();
    qint64 liveBytes();

    bool openDatabase(const QString& connection, const QString& file, QString* why);
    bool openReadOnly();
    void recoverDamaged(const QString& why);
    void loadInto(const QString& connection, qint64 cutoff, QHash<QString, int>* at,
                  Loaded* loaded);
    void importJournal(const QString& file);
    void closeConnection(const QString& connection);
    QSqlQuery* run(const QString& connection, const QString& sql, const QVariantList& values);
    bool exec(const QString& connection, const QString& sql);
    bool storeRecord(const QString& connection, const TOrderLedger::Record& r, qint64 updated,
                     bool onlyNew);

    QString FPath;
    QString FSparePath;
    QString FMain;
    QString FSpare;
    Reports FReports;

    QMutex FMutex;
    std::deque<Write> FQueue;
    bool FDrainPosted = false;

    bool FMainOpen = false;
    // The main database refused the last try: the next try waits less for its lock.
    bool FMainRefused = false;
    bool FSpareOpen = false;
    // The spare holds steps main has not taken yet.
    bool FSpareHolds = false;
    bool FNoticeShown = false;
    bool FLostLogged = false;
    // Steps no database took: tried again with the next ones.
    QList<Write> FHeld;
    bool FSyncOwed = false;
    bool FFinished = false;

    Phase FPhase = Phase::Idle;
    bool FStepScheduled = false;
    int FPruned = 0;
    int FStepsSinceCheckpoint = 0;
    int FCommitsSinceCheckpoint = 0;
    bool FConvertTried = false;

    QString FLastError;
    QHash<QPair<QString, QString>, QSqlQuery> FStatements;
};
