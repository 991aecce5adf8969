#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

struct TWaitingOrder;
class TLedgerCheckpoint;
class TPrintQueue;

// Every order's fate from its event to the paper, kept in an SQLite database (WAL) in the data
// folder, so that a restart, a crash or a power cut resumes each order where it stood. Each
// step is committed before it takes effect. "Printed once" is decided here: an event with a
// record in any state is never announced again; an explicit reprint ("direct") has a record
// of its own.
//
// While the data folder refuses writes, the records go to a spare database in the runtime
// folder (the shop is told once), which is merged back once the data folder takes writes again.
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
        QJsonObject event;
        // The event as stored, kept so that a step does not write it out again; empty when
        // not made yet.
        QString eventText;
        QDateTime created;
    };

    TOrderLedger(const QString& path, const QString& sparePath);
    ~TOrderLedger();
    TOrderLedger(const TOrderLedger&) = delete;
    TOrderLedger& operator=(const TOrderLedger&) = delete;

    // Opens (or starts) the database, merges a spare left by an earlier run, imports an old
    // print journal once and prunes what is past the week. A damaged database is renamed
    // aside once and a new one started from what could be read.
    void Open(const QStringList& oldJournals = {});

    // The key an event's record has: token and status, or a key of its own for a reprint.
    static QString KeyFor(const QJsonObject& event);
    // A record for the event in any state.
    bool Known(const QString& token, const QString& status) const;
    // A record for the order in any state, whatever event made it (a reprint's included).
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
    // Moves an order on; false when neither database took it (it is logged).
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

    // Drops records past the week, in one statement; merges the spare back when the data
    // folder takes writes again (daily).
    void Maintain();

    bool UsesMainDatabase() const { return FUsingMain; }
    QString Path() const { return FPath; }
    QString SparePath() const { return FSparePath; }
    static QString StateName(State state);
    static QString UnwritableNotice();

private:
    // Writes the whole record where records go now; the step's name for the test seam.
    bool store(const Record& record, const QString& step = QString());
    // The record bound to sql's thirteen columns; the query, or nullptr when it failed.
    QSqlQuery* storeIn(const QString& connection, const Record& record, const QString& sql);
    // What follows a write: the orders on their way, the records no database took, the trace.
    void stored(const Record& record, bool ok, const QString& step);
    bool openDatabase(const QString& connection, const QString& file, QString* why);
    bool openReadOnly();
    void prune();
    void recoverDamaged(const QString& why);
    void switchToSpare(const QString& why);
    void mergeSpare();
    void importJournal(const QString& file);
    void killIfAsked(const QString& step) const;
    void closeConnection(const QString& connection);
    // Runs sql on the connection with the values bound, prepared once per connection; the query
    // to read, or nullptr (FLastError says why).
    QSqlQuery* run(const QString& connection, const QString& sql, const QVariantList& values) const;

    QString FPath;
    QString FSparePath;
    QString FMain;
    QString FSpare;
    bool FUsingMain = true;
    bool FSpareOpen = false;
    bool FNoticeShown = false;
    bool FLostLogged = false;
    // Records neither database took: still known until the program ends.
    QHash<QString, Record> FMemory;
    // The records of the orders on their way in this run, as stored.
    QHash<QString, Record> FOpen;
    // The announcement Settle writes (already in FOpen).
    std::optional<Record> FOwed;
    QString FKillAfter;
    // The creation time of the last record announced, in ms since the epoch.
    qint64 FLastCreatedMs = 0;
    // Why the last write failed.
    mutable QString FLastError;
    mutable QHash<QPair<QString, QString>, QSqlQuery> FStatements;
    QMetaObject::Connection FFollowing;
    std::unique_ptr<TLedgerCheckpoint> FCheckpoint;
};
