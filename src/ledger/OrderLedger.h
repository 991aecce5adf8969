#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct TWaitingOrder;
class QObject;
class TLedgerWorker;
class TPrintQueue;

// Every order's fate from its event to the paper, kept in an SQLite database (WAL) in the data
// folder, so that a restart, a crash or a power cut resumes each order where it stood. "Printed
// once" is decided here: an event with a record in any state is never announced again; an
// explicit reprint ("direct") has a record of its own.
//
// The database is the worker's (TLedgerWorker, on a thread of its own). This side answers from
// the records of the week, read once by the worker at Open, and queues each step to it in order:
// nothing here waits for the disk. WhenWritten tells when the steps asked so far are committed
// (a printed step also synced). Until the records are read, a call waits for them: start the
// order path from WhenReady and nothing ever waits.
//
// While the data folder refuses writes, the records go to a spare database in the runtime
// folder (the shop is told once); the data folder is tried again at each step and takes the
// spare back once it takes writes.
class TOrderLedger {
public:
    enum class State { Announced, Fetched, Waiting, Handed, Printed, GivenUp };

    static constexpr int kKeepDays = 7;
    // An unfinished order older than this is not printed by itself after a start.
    static constexpr int kStaleHours = 12;
    static constexpr int kCatchUpMarginMs = 2 * 60 * 1000;

    struct Record {
        QString key;
        QString token;
        QString status;
        QString type;
        State state = State::Announced;
        // Why it waits: "printer", "question", "retry".
        QString reason;
        int copies = 0;
        // Copies that went out.
        int done = 0;
        // The spooler job of the first copy, with its queue.
        QString queue;
        int job = 0;
        // The event; read back at a start only for the orders not finished.
        QJsonObject event;
        // The event as stored, kept so that a step does not write it out again; empty when
        // not made yet (a step without it keeps the stored one).
        QString eventText;
        QDateTime created;
    };

    TOrderLedger(const QString& path, const QString& sparePath);
    ~TOrderLedger();
    TOrderLedger(const TOrderLedger&) = delete;
    TOrderLedger& operator=(const TOrderLedger&) = delete;

    // Opens (or starts) the database on the worker, merges a spare left by an earlier run,
    // imports an old print journal once and reads the records of the week; then prunes what is
    // past the week in small steps in the background. A damaged database is renamed aside once
    // and a new one started from what could be read. Returns at once.
    void Open(const QStringList& oldJournals = {});
    // The records are read: the calls below answer without waiting.
    bool Ready() const;
    // Runs then on this thread once the records are read (at once when they are).
    void WhenReady(std::function<void()> then);
    // Runs then on this thread once every step asked so far is committed (and a printed one
    // synced to disk), or kept in memory where no database takes it; at once when none waits.
    void WhenWritten(std::function<void()> then);
    // The steps asked so far, counted; WhenWritten(upTo, then) waits for the first upTo alone.
    quint64 Asked() const { return FTicket; }
    void WhenWritten(quint64 upTo, std::function<void()> then);

    // The key an event's record has: token and status, or a key of its own for a reprint.
    static QString KeyFor(const QJsonObject& event);
    // A record for the event in any state.
    bool Known(const QString& token, const QString& status) const;
    // The order's ORDER event has a record, or a reprint of it does: catch-up has it.
    bool KnownOrder(const QString& token) const;
    // When an announcement is written: at once, or (WithTheFetch) by Settle, which the caller
    // runs while the order's fetch is on its way, so the commit costs the receipt no time. The
    // order is known from the announcement on; every other write settles first.
    enum class Write { Now, WithTheFetch };
    // Announces the event: a new record, or false when one exists (nothing prints again).
    // The event gets its key as member "ledger".
    bool Announce(QJsonObject* event, Write write = Write::Now);
    // Writes the announcement held back for the fetch, if any.
    void Settle();
    // The record of an event that is to print now (announced first when it came another way);
    // none when it printed, was given up or is with the spooler: a repeated event, a catch-up
    // or a retry of such an order prints nothing.
    std::optional<Record> ToPrint(QJsonObject* event);
    // The steps below change the record here at once and queue its write; false when there is
    // no such record. A write no database takes is logged and kept until the program ends.
    // Moves an order on.
    bool Set(const QString& key, State state, const QString& reason = QString());
    // Handed to the printer: committed before the first byte of each copy (done copies out).
    bool Handed(const QString& key, int copies, int done);
    bool SpoolerJob(const QString& key, const QString& queue, int job);
    // The queue's held receipts say what they wait for: the printer or a question.
    void Follow(TPrintQueue* queue);

    // The copies not out yet, a step at a time as the printer answers, each committed around
    // it: BeginCopies, CopyOut for each copy out, EndCopies. It ends printed, or handed to the
    // spooler until its job ends.
    // Handed to the printer, committed before its first byte. False when there is nothing to
    // print: no copies asked for, which counts as printed.
    bool BeginCopies(const QString& key, int copies, int done);
    // Copy number copy (from 0) went out, with its spooler job (0: none). True when this job is
    // the one to follow (the first one; none was followed yet): it is recorded with its queue.
    bool CopyOut(const QString& key, const QString& queue, int copies, int copy, int job,
                 bool followed);
    // After the last copy: printed, unless none went out or the spooler's job is followed.
    void EndCopies(const QString& key, bool anyOut, bool followed);
    // Did not print after all (a spooler job that ended unprinted): waits for a retry, from
    // the first copy.
    bool Again(const QString& key, const QString& reason);
    // A reprint that did not print takes back its own record only.
    bool Forget(const QString& key);
    std::optional<Record> Find(const QString& key) const;
    // Orders that did not reach the paper or their end yet, oldest first.
    QList<Record> Unfinished() const;

    // Where a catch-up looks back to: the last moment the list was known caught up (less
    // kCatchUpMarginMs), at least minutes, at most kStaleHours before serviceNow.
    QDateTime CatchUpFrom(const QDateTime& serviceNow, int minutes) const;
    // The listed orders paid since from that the ledger does not hold in any state, once each,
    // oldest first: printed, waiting for the printer or a retry, none of them is missed.
    QList<TWaitingOrder> Missed(const QList<TWaitingOrder>& listed, const QDateTime& from,
                                bool deliveryOnly) const;

    // What a start does with the unfinished orders: stale ones are given up, one whose copies
    // are all out is printed; the rest print again, or have their spooler job followed.
    struct ResumePlan {
        QList<QJsonObject> print;
        QList<Record> watch;
        QStringList stale;
    };
    ResumePlan Resume(const QDateTime& now);

    // The last moment (the service's time) the order socket was known open.
    QDateTime LastOpen() const;
    void SetLastOpen(const QDateTime& serviceTime);

    // Drops records past the week, in small steps on the worker, and gives their space back;
    // merges the spare back when the data folder takes writes again (daily). Returns at once.
    void Maintain();

    // The last step went to the data folder's database (not the spare).
    bool UsesMainDatabase() const;
    QString Path() const { return FPath; }
    QString SparePath() const { return FSparePath; }
    static QString StateName(State state);
    static QString UnwritableNotice();

private:
    struct Entry {
        Record record;
        qint64 updated = 0;
    };
    // What the worker reports, handed over under FInboxMutex.
    struct Inbox {
        bool loaded = false;
        QList<QPair<Record, qint64>> records;
        QDateTime lastOpen;
        bool usingMainChanged = false;
        bool usingMain = true;
        bool notice = false;
        quint64 written = 0;
        bool pullPosted = false;
    };

    void ensureReady() const;
    // Takes in what the worker reported.
    void pull() const;
    // Runs the callbacks that are due.
    void runDue();
    void applyLoaded(const QList<QPair<Record, qint64>>& records, const QDateTime& lastOpen);
    void put(const Record& record);
    void drop(const QString& key);
    // Changes the record and queues its whole write; the step's name for the crash tests.
    bool store(const Record& record, const QString& step = QString());
    void post(int kind, const Record& record, bool sync, const QString& step, qint64 lastOpen = 0);
    void worker(const std::function<void(TLedgerWorker*)>& call);

    QString FPath;
    QString FSparePath;
    QString FKillAfter;
    bool FOpened = false;

    // This thread's state.
    mutable bool FReady = false;
    mutable bool FUsingMain = true;
    mutable QHash<QString, Entry> FRecords;
    // Reprints' records per token.
    mutable QHash<QString, int> FReprints;
    mutable QDateTime FLastOpen;
    mutable quint64 FWrittenTicket = 0;
    quint64 FTicket = 0;
    std::deque<std::pair<quint64, std::function<void()>>> FWhenWritten;
    QList<std::function<void()>> FWhenReady;
    // The announcement Settle writes (already in FRecords).
    std::optional<Record> FOwed;
    // The creation time of the last record announced, in ms since the epoch.
    qint64 FLastCreatedMs = 0;
    QMetaObject::Connection FFollowing;

    mutable QMutex FInboxMutex;
    mutable QWaitCondition FLoadedCondition;
    mutable Inbox FInbox;
    // Lives on this thread: the worker's reports are pulled in through it.
    std::unique_ptr<QObject> FContext;
    QThread FThread;
    TLedgerWorker* FWorker = nullptr;
};
