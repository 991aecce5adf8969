/*
 * Stores the order ledger in an SQLite database, falling back to a spare database and then to
 * memory while the main one refuses. Enqueue collects writes under a mutex and posts one drain to
 * the worker's thread, where commit tries main, then the spare, then FHeld, and merges the spare
 * back once main accepts again. Open comes first and reports what earlier runs left; Finish comes
 * last and closes both connections. Between the writes a timer chain prunes old rows, gives pages
 * back and empties the log, one small step at a time.
 */
#include "ledger/LedgerWorker.h"

#include "ledger/LedgerCheckpoint.h"
#include "platform/IClock.h"
#include "platform/SuddenEnd.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {
using Record = TOrderLedger::Record;
using State = TOrderLedger::State;

const QString kTrace = QStringLiteral("Ledger : ");

// Run in this order each time a database passes its check, so every statement must be harmless
// when repeated. The state column holds the number of the enum value: renumbering State would
// change the meaning of rows already stored.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS orders(key TEXT PRIMARY KEY, token TEXT, status TEXT, type TEXT, "
    "state INTEGER NOT NULL, reason TEXT, copies INTEGER, done INTEGER, queue TEXT, job INTEGER, "
    "event TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS orders_state ON orders(state)",
    // Every step changes "updated": an index on it would cost a page on each commit, for a
    // prune that walks the table from its oldest rows.
    "DROP INDEX IF EXISTS orders_updated",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};
// The spare also keeps the records forgotten while main refused, to forget them there too.
const char kSpareForgotten[] = "CREATE TABLE IF NOT EXISTS forgotten(key TEXT PRIMARY KEY)";
// The order is a contract: fromQuery reads these columns by index, and storeRecord binds its
// values in the same sequence. A new column has to be added in all three places, and to the
// placeholders of both insert statements.
const QString kColumns = QStringLiteral(
    "key, token, status, type, state, reason, copies, done, queue, job, event, created, updated");
// An existing key is left untouched and the statement still succeeds, so the caller cannot tell an
// inserted row from one that was already there.
const QString kInsertNew = QStringLiteral("INSERT INTO orders(") + kColumns +
                           QStringLiteral(") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?) "
                                          "ON CONFLICT(key) DO NOTHING");
// Updated in place; a step without the event keeps the stored one.
const QString kUpsert =
    QStringLiteral("INSERT INTO orders(") + kColumns +
    QStringLiteral(") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(key) DO UPDATE SET "
                   "token=excluded.token, status=excluded.status, type=excluded.type, "
                   "state=excluded.state, reason=excluded.reason, copies=excluded.copies, "
                   "done=excluded.done, queue=excluded.queue, job=excluded.job, "
                   "event=CASE WHEN excluded.event = '' THEN orders.event ELSE excluded.event END, "
                   "created=excluded.created, updated=excluded.updated");
const QString kForget = QStringLiteral("DELETE FROM orders WHERE key = ?");
const QString kLastOpen =
    QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('last_open', ?)");
// A small step of the prune: the oldest rows come first in the table.
const QString kPruneStep = QStringLiteral("DELETE FROM orders WHERE rowid IN (SELECT rowid FROM "
                                          "orders WHERE updated < ? LIMIT %1)")
                               .arg(TLedgerWorker::kPruneBatch);
// A line of the old journal longer than this is damaged; read in pieces, never whole.
constexpr qint64 kJournalLineMax = 4096;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

qint64 nowMs() {
    return IClock::instance()->now().toMSecsSinceEpoch();
}

// The oldest "updated" time still kept, in milliseconds since the epoch. With a keep of 7 days it
// lies 604,800,000 ms before now; a row exactly at the cutoff stays, since loading uses >= and
// pruning uses <.
qint64 keepFrom() {
    return nowMs() - qint64(TOrderLedger::kKeepDays) * kDayMs;
}

// Expects a row selected with kColumns. Index 12, "updated", has no place in Record, so callers
// that need it read it from the query themselves. An event that is not a JSON object becomes an
// empty object, while its text is kept.
Record fromQuery(const QSqlQuery& q) {
    Record r;
    r.key = q.value(0).toString();
    r.token = q.value(1).toString();
    r.status = q.value(2).toString();
    r.type = q.value(3).toString();
    r.state = State(q.value(4).toInt());
    r.reason = q.value(5).toString();
    r.copies = q.value(6).toInt();
    r.done = q.value(7).toInt();
    r.queue = q.value(8).toString();
    r.job = q.value(9).toInt();
    r.eventText = q.value(10).toString();
    r.event = QJsonDocument::fromJson(r.eventText.toUtf8()).object();
    r.created = QDateTime::fromMSecsSinceEpoch(q.value(11).toLongLong(), QTimeZone::utc());
    return r;
}

// One old journal line: "1", token, status, type, copies, time; fields percent-encoded.
bool parseJournalLine(const QByteArray& line, Record* r) {
    // The split comes before the decoding, so a tab encoded as %09 inside a field does not add a
    // field. The trim also takes off the line end, which would otherwise stick to the time.
    const QList<QByteArray> f = line.trimmed().split('\t');
    if (f.size() != 6 || f[0] != "1" || f[1].isEmpty())
        return false;
    bool ok = false;
    r->token = QUrl::fromPercentEncoding(f[1]);
    r->status = QUrl::fromPercentEncoding(f[2]);
    r->type = QUrl::fromPercentEncoding(f[3]);
    r->copies = f[4].toInt(&ok);
    r->created = QDateTime::fromString(QString::fromLatin1(f[5]), Qt::ISODate);
    // A copy count that is no number or a time that does not parse rejects the whole line; the
    // record may be partly filled by then, so the caller must drop it on false.
    return ok && r->created.isValid() && !r->token.contains(QChar(0));
}

// Recognises a lock by SQLite's English message, such as "database is locked". The answer decides
// whether commit keeps the connection and whether a refusal may be shown as a notice; an empty
// reason counts as not busy.
bool isBusy(const QString& why) {
    return why.contains(QLatin1String("locked")) || why.contains(QLatin1String("busy"));
}
} // namespace

// Qt's connection names are global to the process. The object's address in them keeps two workers
// that live at the same time from sharing a connection.
TLedgerWorker::TLedgerWorker(const QString& path, const QString& sparePath, Reports reports)
    : FPath(path), FSparePath(sparePath),
      FMain(QStringLiteral("ledger-main-%1").arg(quintptr(this))),
      FSpare(QStringLiteral("ledger-spare-%1").arg(quintptr(this))), FReports(std::move(reports)) {}

// Closes no connection by name: that is the work of Finish, which has to run on the worker's
// thread, since Qt allows a connection to be used only from the thread that made it.
TLedgerWorker::~TLedgerWorker() = default;

void TLedgerWorker::Enqueue(Write write) {
    QMutexLocker lock(&FMutex);
    FQueue.push_back(std::move(write));
    // Only the first write since the last drain posts a call. Three writes queued before the
    // worker gets its turn therefore make one drain and one transaction.
    if (std::exchange(FDrainPosted, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
}

// Leaves the connection registered, so openDatabase can give it another file or options and open
// it again. Does nothing harmful for a name that was not added yet.
void TLedgerWorker::closeConnection(const QString& connection) {
    // A prepared statement outliving its connection's close would hold the old file.
    FStatements.removeIf([&](const auto& it) { return it.key().first == connection; });
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::database(connection, false).close();
}

// Runs a cached statement with its values bound by position, and returns null with FLastError set
// on failure. The pointer leads into FStatements: a later run may insert and move the entries, and
// closeConnection removes them, so use it before either.
QSqlQuery* TLedgerWorker::run(const QString& connection, const QString& sql,
                              const QVariantList& values) {
    // Prepared once per connection: parsing the statement again cost more than the commit.
    auto it = FStatements.find({connection, sql});
    if (it == FStatements.end()) {
        QSqlQuery q(QSqlDatabase::database(connection, false));
        if (!q.prepare(sql)) {
            FLastError = q.lastError().text();
            return nullptr;
        }
        it = FStatements.insert({connection, sql}, q);
    }
    QSqlQuery& q = *it;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return nullptr;
    }
    return &q;
}

bool TLedgerWorker::exec(const QString& connection, const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (q.exec(sql))
        return true;
    FLastError = q.lastError().text();
    return false;
}

void TLedgerWorker::setBusy(const QString& connection, int ms) {
    exec(connection, QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
}

// Opens or reopens a file under the given connection, checks it and brings its tables up to date.
// On false, why starts with "damaged" when the content is at fault, which Open tests for; the
// connection may still be open then, so that recoverDamaged can read from it.
bool TLedgerWorker::openDatabase(const QString& connection, const QString& file, QString* why) {
    if (!QSqlDatabase::contains(connection))
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    // The name and the options take effect only when a connection is opened, so an open one is
    // closed before they change.
    closeConnection(connection);
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyMs));
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // A new file gives back the pages its pruned records held, a few at a time; set before
    // its first table.
    if (q.exec(QStringLiteral("PRAGMA page_count")) && q.next() && q.value(0).toLongLong() == 0)
        q.exec(QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL"));
    // A commit is in the operating system's hands at once, so a crash or a kill loses nothing;
    // the steps that must outlive a power cut are synced by themselves (sync()).
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"})
        q.exec(QLatin1String(pragma));
    // The quick check reads through the whole file, so its time grows with the size. Above the
    // limit only the schema table is counted, which still shows a file that is no database at all.
    const bool small = QFileInfo(file).size() <= kQuickCheckMaxBytes;
    const QString check = small ? QStringLiteral("PRAGMA quick_check")
                                : QStringLiteral("SELECT count(*) FROM sqlite_master");
    if (!q.exec(check)) {
        // A file SQLite cannot open is not damaged: a read-only folder, permissions.
        const QString error = q.lastError().text();
        const bool damaged = error.contains(QLatin1String("malformed")) ||
                             error.contains(QLatin1String("not a database"));
        *why = (damaged ? QStringLiteral("damaged: ") : QString()) + error;
        return false;
    }
    // The quick check answers with the single row "ok" or with rows naming the damage, the first
    // of which goes into the reason. For a large file a count in the row is enough.
    if (!q.next() || (small && q.value(0).toString() != QLatin1String("ok"))) {
        *why = QStringLiteral("damaged: ") + q.value(0).toString();
        return false;
    }
    for (const char* sql : kSchema) {
        if (!q.exec(QLatin1String(sql))) {
            *why = q.lastError().text();
            return false;
        }
    }
    // Main has no such table: a forget that reaches main deletes the row there, so nothing has to
    // be remembered.
    if (connection == FSpare && !q.exec(QLatin1String(kSpareForgotten))) {
        *why = q.lastError().text();
        return false;
    }
    q.finish();
    // Checkpoints wait for the disk: they run between the steps, never inside a commit.
    exec(connection, QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    return true;
}

bool TLedgerWorker::openReadOnly() {
    // A folder that turned read-only still tells what was printed before: SQLite cannot make
    // the WAL's shared-memory file there, so the file is read as it stands.
    closeConnection(FMain);
    // The URI flag makes SQLite read the name as a URI, without which "?immutable=1" would be part
    // of the file name. With immutable it takes no locks and does not look at the write-ahead log.
    QSqlDatabase db = QSqlDatabase::database(FMain, false);
    db.setDatabaseName(QUrl::fromLocalFile(FPath).toString() + QStringLiteral("?immutable=1"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    QSqlQuery q(db);
    if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM orders")))
        return true;
    db.close();
    return false;
}

// Must run before the first write is drained, on the worker's thread. It opens main, or recovers
// it, or reads it read-only, then takes up the spare and the old journals, and only then loads, so
// that the report already contains whatever those steps brought in.
void TLedgerWorker::Open(const QStringList& oldJournals) {
    QString why;
    bool readOnly = false;
    FMainOpen = openDatabase(FMain, FPath, &why);
    if (!FMainOpen) {
        // A damaged file is replaced by a new one. Any other failure leaves the file alone and
        // sends the writes to the spare, because the same file may open normally later.
        if (why.startsWith(QLatin1String("damaged")) && QFileInfo(FPath).isFile()) {
            recoverDamaged(why);
        } else {
            refused(why);
            readOnly = QFileInfo(FPath).isFile() && openReadOnly();
        }
    }
    // The spare of an earlier run: merged back at once where main takes it without a wait,
    // else read, and merged with the next step.
    if (QFileInfo::exists(FSparePath)) {
        QString spareWhy;
        FSpareOpen = openDatabase(FSpare, FSparePath, &spareWhy);
        // An existing spare file is taken to hold records until a merge has removed it, so a spare
        // that opens is never skipped as empty.
        FSpareHolds = FSpareOpen;
        if (FSpareHolds && FMainOpen) {
            setBusy(FMain, 0);
            commit({});
            setBusy(FMain, kBusyMs);
        }
    }
    // Goes through commit like any other write, so the imported records end in the spare when main
    // refuses them.
    for (const QString& journal : oldJournals)
        importJournal(journal);
    Loaded loaded;
    QHash<QString, int> at;
    const qint64 cutoff = keepFrom();
    if (FMainOpen || readOnly)
        loadInto(FMain, cutoff, &at, &loaded);
    // The read-only connection served the load alone. FMainOpen stays false, so the next commit
    // opens the file again for writing.
    if (readOnly)
        closeConnection(FMain);
    // The spare's steps are newer than main's.
    if (FSpareHolds)
        loadInto(FSpare, cutoff, &at, &loaded);
    loaded.usingMain = FMainOpen && !FMainRefused;
    FReports.loaded(loaded);
    scheduleStep(kFirstMaintainMs);
    FPhase = Phase::Prune;
}

// Adds one database's rows to the list, with "at" giving each key's position in it. Called for
// main first and the spare second: a key found again overwrites its entry in place, so the later
// call wins without changing the order.
void TLedgerWorker::loadInto(const QString& connection, qint64 cutoff, QHash<QString, int>* at,
                             Loaded* loaded) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (q.exec(QStringLiteral("SELECT ") + kColumns +
               QStringLiteral(" FROM orders WHERE updated >= %1").arg(cutoff))) {
        while (q.next()) {
            Record r = fromQuery(q);
            // Only the orders on their way need their event again.
            if (r.state == State::Printed || r.state == State::GivenUp) {
                // Cleared in the loaded copy only; the row in the database keeps its event.
                r.event = QJsonObject();
                r.eventText.clear();
            }
            const qint64 updated = q.value(12).toLongLong();
            const auto it = at->constFind(r.key);
            if (it != at->constEnd())
                loaded->records[*it] = {r, updated};
            else {
                at->insert(r.key, int(loaded->records.size()));
                loaded->records.append({r, updated});
            }
        }
    }
    q.finish();
    QSqlQuery m(QSqlDatabase::database(connection, false));
    if (m.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'last_open'")) && m.next())
        loaded->lastOpen = QDateTime::fromMSecsSinceEpoch(m.value(0).toLongLong(), Qt::UTC);
    m.finish();
    if (connection == FSpare) {
        // Forgotten while main refused: not known any more.
        QSqlQuery f(QSqlDatabase::database(connection, false));
        QSet<QString> gone;
        if (f.exec(QStringLiteral("SELECT key FROM forgotten")))
            while (f.next())
                gone.insert(f.value(0).toString());
        f.finish();
        if (!gone.isEmpty()) {
            loaded->records.removeIf([&](const auto& p) { return gone.contains(p.first.key); });
            // Removing entries shifts the ones behind them. With keys A, B, C at 0, 1, 2 and B
            // forgotten, C moves to 1, so the map is built again from the list.
            at->clear();
            for (int i = 0; i < loaded->records.size(); ++i)
                at->insert(loaded->records[i].first.key, i);
        }
    }
}

void TLedgerWorker::recoverDamaged(const QString& why) {
    // What can still be read moves into a new database; the damaged file stays aside once.
    QList<QPair<Record, qint64>> readable;
    {
        QSqlDatabase db = QSqlDatabase::database(FMain, false);
        // The failed open may have left the connection open. Rows are taken until the query fails
        // or ends, so damage in the middle of the table still leaves the ones read before it.
        if (db.isOpen() || db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders")))
                while (q.next())
                    readable.append({fromQuery(q), q.value(12).toLongLong()});
        }
        closeConnection(FMain);
    }
    const QString aside = FPath + QStringLiteral(".damaged-") +
                          IClock::instance()->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The connection is closed by now, which Windows needs for a rename. The old log and its
    // shared-memory file go too: they belong to the damaged file, and SQLite must not find them
    // beside the new one.
    QFile::rename(FPath, aside);
    QFile::remove(FPath + QStringLiteral("-wal"));
    QFile::remove(FPath + QStringLiteral("-shm"));
    TErrorManager::LogAndTrace(kTrace + QStringLiteral("database damaged (%1), kept as %2, %3 "
                                                       "record(s) read back")
                                            .arg(why, QFileInfo(aside).fileName())
                                            .arg(readable.size()));
    QString again;
    FMainOpen = openDatabase(FMain, FPath, &again);
    if (!FMainOpen) {
        refused(again);
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(FMain, false);
    // One transaction for all of them, instead of one commit per record. Each keeps its old
    // "updated" time, so being read back does not delay its pruning.
    db.transaction();
    for (const auto& [r, updated] : std::as_const(readable))
        storeRecord(FMain, r, updated, false);
    db.commit();
}

// Turns each readable line into the record of a finished print and commits them together. A
// missing file is the normal case after the first import and returns silently. Lines past the keep
// time are left out and appear in neither count.
void TLedgerWorker::importJournal(const QString& file) {
    QFile in(file);
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return;
    int good = 0;
    int bad = 0;
    const qint64 from = keepFrom();
    QList<Write> writes;
    while (!in.atEnd()) {
        QByteArray line = in.readLine(kJournalLineMax);
        // A last line without a line end is complete too. A piece of 4096 bytes or so that has
        // neither a line end nor the end of the file behind it is the start of an overlong line.
        bool whole = line.endsWith('\n') || in.atEnd();
        while (!whole) {
            // Longer than any record: skip the rest of it.
            const QByteArray more = in.readLine(kJournalLineMax);
            whole = more.isEmpty() || more.endsWith('\n');
            line.clear();
        }
        if (line.trimmed().isEmpty() && line.size() <= 1)
            continue;
        Write w;
        Record& r = w.record;
        if (!parseJournalLine(line, &r)) {
            ++bad;
            continue;
        }
        const qint64 at = r.created.toMSecsSinceEpoch();
        if (at < from)
            continue;
        // The journal has no key, so it is put together from token and status: "abc" and "new"
        // give "abc", a line feed, "new". Two lines with the same pair share one row.
        r.key = r.token + QLatin1Char('\n') + r.status;
        r.state = State::Printed;
        r.done = r.copies;
        // A journal time without an offset is read as local time. Going through milliseconds fixes
        // the instant, which is then held in UTC as in the records fromQuery builds.
        r.created = QDateTime::fromMSecsSinceEpoch(at, QTimeZone::utc());
        // Announce inserts only keys that are not there yet, so an old journal line cannot put
        // back a row that main already holds in a later state.
        w.kind = Write::Kind::Announce;
        w.updated = at;
        writes << w;
        ++good;
    }
    in.close();
    if (!commit(writes) && !FSpareHolds) {
        TErrorManager::LogAndTrace(kTrace + QStringLiteral("could not import ") + file);
        return;
    }
    const QString done = file + QStringLiteral(".imported");
    // QFile::rename does not replace an existing file, so a leftover from an earlier import has to
    // go first. Under the new name the journal is not imported again at the next start.
    QFile::remove(done);
    QFile::rename(file, done);
    TErrorManager::LogAndTrace(kTrace + QStringLiteral("imported %1 record(s) of %2, %3 "
                                                       "unreadable line(s) skipped")
                                            .arg(good)
                                            .arg(QFileInfo(file).fileName())
                                            .arg(bad));
}

bool TLedgerWorker::storeRecord(const QString& connection, const Record& r, qint64 updated,
                                bool onlyNew) {
    // The list follows kColumns, with "updated" last. The pointer from run turns into the result:
    // null means the statement failed, while an insert skipped for an existing key still counts as
    // success.
    return run(connection, onlyNew ? kInsertNew : kUpsert,
               {r.key, r.token, r.status, r.type, int(r.state), r.reason, r.copies, r.done, r.queue,
                r.job, r.eventText, r.created.toMSecsSinceEpoch(), updated});
}

bool TLedgerWorker::apply(const QString& connection, const Write& w) {
    switch (w.kind) {
    case Write::Kind::Announce:
        return storeRecord(connection, w.record, w.updated, true);
    case Write::Kind::Store:
        return storeRecord(connection, w.record, w.updated, false);
    case Write::Kind::Forget:
        // The row may exist in main, out of reach at the moment, so deleting it from the spare is
        // not enough. The key is noted there and deleted from main by the merge.
        if (connection == FSpare &&
            !run(connection, QStringLiteral("INSERT OR IGNORE INTO forgotten(key) VALUES(?)"),
                 {w.record.key}))
            return false;
        return run(connection, kForget, {w.record.key});
    case Write::Kind::LastOpen:
        return run(connection, kLastOpen, {QString::number(w.lastOpen)});
    }
    return false;
}

// Copies the spare's contents through the caller's open transaction. Everything is read into
// memory before the first write, and the read query ends with its block, so nothing holds the
// spare when commitIn closes it. On false the caller rolls back and the spare stays as it was.
bool TLedgerWorker::mergeSpareInto(const QString& connection, int* count) {
    QList<QPair<Record, qint64>> records;
    QStringList forgotten;
    QString lastOpen;
    {
        QSqlDatabase spare = QSqlDatabase::database(FSpare, false);
        QSqlQuery q(spare);
        if (!q.exec(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders")))
            return false;
        while (q.next())
            records.append({fromQuery(q), q.value(12).toLongLong()});
        q.finish();
        if (q.exec(QStringLiteral("SELECT key FROM forgotten")))
            while (q.next())
                forgotten << q.value(0).toString();
        q.finish();
        if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'last_open'")) && q.next())
            lastOpen = q.value(0).toString();
        q.finish();
    }
    // An upsert, because the spare was written while main refused and its version of a record is
    // the later one.
    for (const auto& [r, updated] : std::as_const(records))
        if (!storeRecord(connection, r, updated, false))
            return false;
    for (const QString& key : std::as_const(forgotten))
        if (!run(connection, kForget, {key}))
            return false;
    if (!lastOpen.isEmpty() && !run(connection, kLastOpen, {lastOpen}))
        return false;
    *count = int(records.size());
    return true;
}

// Writes all of the list or none of it, in one transaction. With withSpare the spare's contents
// are part of that same transaction.
bool TLedgerWorker::commitIn(const QString& connection, const QList<Write>& writes,
                             bool withSpare) {
    // The write lock first, so a busy database fails here and not half-way.
    if (!exec(connection, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    int merged = 0;
    // The spare's records are older than the writes in hand, so they go in first; the other way
    // round an old state could overwrite a new one.
    bool ok = !withSpare || mergeSpareInto(connection, &merged);
    for (const Write& w : writes) {
        if (!ok)
            break;
        ok = apply(connection, w);
    }
    if (ok && exec(connection, QStringLiteral("COMMIT"))) {
        if (withSpare) {
            // Only after the commit are the spare's files deleted. Should the process end in
            // between, the spare is still there and merging it again stores the same rows. It is
            // closed first, since Windows does not delete an open file.
            closeConnection(FSpare);
            FSpareOpen = false;
            FSpareHolds = false;
            for (const QString& suffix :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(FSparePath + suffix);
            TErrorManager::LogAndTrace(
                kTrace + QStringLiteral("%1 record(s) of the spare merged back").arg(merged));
        }
        return true;
    }
    // SQLite may already have rolled back by itself, on a full disk for example. The ROLLBACK then
    // fails and would replace the reason that commit needs.
    const QString why = FLastError;
    exec(connection, QStringLiteral("ROLLBACK"));
    FLastError = why;
    return false;
}

// Opens main again if a refusal closed it. openDatabase can fail after the file was opened, at its
// check for instance, so the connection is closed to let the next try start afresh.
bool TLedgerWorker::tryMain() {
    if (FMainOpen)
        return true;
    QString why;
    FMainOpen = openDatabase(FMain, FPath, &why);
    if (!FMainOpen) {
        FLastError = why;
        closeConnection(FMain);
    }
    return FMainOpen;
}

// Finds a place for the writes: main, else the spare, else memory. True means main has everything,
// the spare's records included; false means the writes wait elsewhere. An empty list is a plain
// retry for what is waiting.
bool TLedgerWorker::commit(const QList<Write>& writes) {
    // What memory held comes before the new writes, so the steps of one order stay in sequence.
    // FHeld is empty from here on and is filled again only if both databases refuse.
    QList<Write> all = std::exchange(FHeld, {});
    all << writes;
    if (all.isEmpty() && !FSpareHolds)
        return true;
    if (tryMain()) {
        setBusy(FMain, FMainRefused ? kBusyAfterRefusalMs : kBusyMs);
        if (commitIn(FMain, all, FSpareHolds)) {
            if (std::exchange(FMainRefused, false)) {
                TErrorManager::LogAndTrace(
                    kTrace + QStringLiteral("the data folder takes the ledger again"));
                FReports.where(true, false);
                // Maintenance stops while main refuses, so a round that was under way is started
                // again here.
                if (FPhase != Phase::Idle)
                    scheduleStep(kStepPauseMs);
            }
            return true;
        }
        // Whatever refused the step (a full disk, a read-only folder), the connection is made
        // again for the next try.
        if (!isBusy(FLastError)) {
            // After a lock the connection is still good and is kept; closing it would only cost
            // the prepared statements.
            closeConnection(FMain);
            FMainOpen = false;
        }
    }
    refused(FLastError);
    // The call was only a retry of the merge: the spare still has its records and there is nothing
    // to place.
    if (all.isEmpty())
        return false;
    QString why;
    if (!FSpareOpen && !(FSpareOpen = openDatabase(FSpare, FSparePath, &why)))
        FLastError = why;
    if (FSpareOpen && commitIn(FSpare, all, false)) {
        FSpareHolds = true;
        return false;
    }
    // The whole list goes back, old and new, and is tried first at the next commit. The log entry
    // is made once per run, however often this happens.
    FHeld = all;
    if (!std::exchange(FLostLogged, true))
        TErrorManager::LogAndTrace(kTrace + QStringLiteral("the spare refused too (") + FLastError +
                                   QStringLiteral("), records are kept until the program ends"));
    return false;
}

void TLedgerWorker::refused(const QString& why) {
    // Only the change from accepting to refusing is logged and reported; commit clears the flag
    // when main takes a step again.
    if (std::exchange(FMainRefused, true))
        return;
    TErrorManager::LogAndTrace(kTrace + QStringLiteral("the data folder refused the ledger (") +
                               why + QStringLiteral("), records go to ") + FSparePath);
    // A lock another program holds for a while is no matter for the shop.
    const bool notice = !isBusy(why) && !std::exchange(FNoticeShown, true);
    FReports.where(false, notice);
}

void TLedgerWorker::drain() {
    QList<Write> writes;
    {
        QMutexLocker lock(&FMutex);
        // Cleared under the lock that also empties the queue. A write that arrives later finds the
        // flag down and posts its own drain, so none is left lying in the queue.
        FDrainPosted = false;
        for (Write& w : FQueue)
            writes << std::move(w);
        FQueue.clear();
    }
    if (writes.isEmpty() && FHeld.isEmpty())
        return;
    const bool inMain = commit(writes);
    bool kill = false;
    bool wantSync = false;
    quint64 ticket = 0;
    for (const Write& w : std::as_const(writes)) {
        // One batch has one commit, so the flags are joined: a single write that asks for a sync
        // gets it for the whole batch. Of the tickets 3, 5 and 4 only 5 is reported; 0 stands for
        // no ticket.
        kill = kill || w.kill;
        wantSync = wantSync || w.sync;
        ticket = std::max(ticket, w.ticket);
    }
    // The crash tests: the process dies right after the step is committed.
    if (kill)
        SuddenEnd::Now();
    // FSyncOwed repeats a sync that a reader or writer blocked earlier. A sync also resets the
    // commit counter, so the passive checkpoint comes only after a run of commits without one.
    if (inMain && (wantSync || FSyncOwed))
        sync();
    else if (inMain && ++FCommitsSinceCheckpoint >= TLedgerCheckpoint::kCommitsPerCheckpoint) {
        TLedgerCheckpoint::Passive(QSqlDatabase::database(FMain, false));
        FCommitsSinceCheckpoint = 0;
    }
    if (ticket)
        FReports.written(ticket);
    // Nothing else may be written for a long time, so a timer step tries the merge again by
    // itself.
    if (FSpareHolds || !FHeld.isEmpty())
        scheduleStep(kRetryMs);
}

void TLedgerWorker::sync() {
    // The printed step in the database file, synced, and the log emptied: what a power cut may
    // lose is then only the steps after it. Waits for no one: a reader elsewhere keeps it for
    // the next step.
    setBusy(FMain, 0);
    FSyncOwed = !TLedgerCheckpoint::Truncate(QSqlDatabase::database(FMain, false));
    setBusy(FMain, FMainRefused ? kBusyAfterRefusalMs : kBusyMs);
    FStepsSinceCheckpoint = 0;
    FCommitsSinceCheckpoint = 0;
}

// Starts a new round only from Idle. A round in progress goes on from its phase instead of pruning
// from the start.
void TLedgerWorker::Maintain() {
    if (FPhase == Phase::Idle)
        FPhase = Phase::Prune;
    scheduleStep(0);
}

void TLedgerWorker::scheduleStep(int ms) {
    // At most one step waits at a time, and it keeps its own delay: asking for 0 ms while one
    // waits changes nothing. After Finish no further step is accepted.
    if (FFinished || std::exchange(FStepScheduled, true))
        return;
    QTimer::singleShot(ms, this, [this] {
        FStepScheduled = false;
        maintainStep();
    });
}

// Does one piece of the round and schedules the next, so writes queued in between are not held up
// by a long prune. The phases run from Prune through Vacuum and Checkpoint to Idle.
void TLedgerWorker::maintainStep() {
    if (FFinished)
        return;
    // The orders' steps come first.
    drain();
    if (FSpareHolds || !FHeld.isEmpty()) {
        commit({});
        if (FSpareHolds || !FHeld.isEmpty()) {
            scheduleStep(kRetryMs);
            return;
        }
    }
    // No retry is scheduled here: nothing is waiting to be stored, and commit restarts the round
    // once main accepts a write.
    if (!FMainOpen || FMainRefused)
        return;
    bool more = false;
    switch (FPhase) {
    case Phase::Idle:
        return;
    case Phase::Prune: {
        const int pruned = pruneStep();
        if (pruned < 0) {
            // Busy: tried again later.
            scheduleStep(kRetryMs);
            return;
        }
        // A full batch means that more may be left. With a batch of 100, a step that deletes 100
        // is followed by another prune, and one that deletes 40 ends the phase.
        more = pruned >= kPruneBatch;
        if (!more) {
            if (FPruned > 0)
                TErrorManager::LogAndTrace(
                    kTrace + QStringLiteral("%1 record(s) past the week pruned").arg(FPruned));
            FPruned = 0;
            FPhase = Phase::Vacuum;
            more = true;
        }
        break;
    }
    case Phase::Vacuum:
        more = vacuumStep();
        // The vacuum has nothing more to do in this round, so the next step empties the log.
        if (!more) {
            FPhase = Phase::Checkpoint;
            more = true;
        }
        break;
    case Phase::Checkpoint:
        // The file shrinks here; a reader elsewhere holds it back until later.
        FStepsSinceCheckpoint = 0;
        if (TLedgerCheckpoint::Truncate(QSqlDatabase::database(FMain, false)))
            FPhase = Phase::Idle;
        else
            scheduleStep(kRetryMs);
        return;
    }
    // The log stays small while the prune runs.
    if (++FStepsSinceCheckpoint >= TLedgerCheckpoint::kStepsPerCheckpoint) {
        TLedgerCheckpoint::Passive(QSqlDatabase::database(FMain, false));
        FStepsSinceCheckpoint = 0;
    }
    if (more)
        scheduleStep(kStepPauseMs);
}

// Deletes one batch of rows older than the cutoff, which is worked out afresh at each step.
// Returns the number deleted or -1 when the statement failed; a driver that cannot tell the number
// counts as 0, which ends the phase.
int TLedgerWorker::pruneStep() {
    QSqlQuery* q = run(FMain, kPruneStep, {keepFrom()});
    if (!q)
        return -1;
    const int n = std::max(q->numRowsAffected(), 0);
    FPruned += n;
    return n;
}

// The bytes in use, without the free pages: 1000 pages of 4096 bytes with 200 of them free give
// 3,276,800. It tells how much a full VACUUM would have to copy.
qint64 TLedgerWorker::liveBytes() {
    qint64 v[3] = {0, 0, 0};
    const char* const pragmas[] = {"PRAGMA page_count", "PRAGMA freelist_count",
                                   "PRAGMA page_size"};
    for (int i = 0; i < 3; ++i) {
        QSqlQuery q(QSqlDatabase::database(FMain, false));
        if (q.exec(QLatin1String(pragmas[i])) && q.next())
            v[i] = q.value(0).toLongLong();
    }
    return (v[0] - v[1]) * v[2];
}

bool TLedgerWorker::vacuumStep() {
    QSqlQuery q(QSqlDatabase::database(FMain, false));
    if (!q.exec(QStringLiteral("PRAGMA auto_vacuum")) || !q.next())
        return false;
    const int mode = q.value(0).toInt();
    q.finish();
    // 2 is SQLite's number for incremental mode. A file that already has tables and no auto-vacuum
    // changes over only through a full VACUUM, which rewrites it, hence the size limit and the
    // single try per run.
    if (mode != 2) {
        if (std::exchange(FConvertTried, true) || liveBytes() > kConvertMaxBytes)
            return false;
        // Once per file: a file made before gives its space back from now on. Done after the
        // prune, when what is left is a week of records. No statement may be open for it.
        FStatements.removeIf([&](const auto& it) { return it.key().first == FMain; });
        const qint64 before = QFileInfo(FPath).size();
        const bool ok = exec(FMain, QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL")) &&
                        exec(FMain, QStringLiteral("VACUUM"));
        TLedgerCheckpoint::Truncate(QSqlDatabase::database(FMain, false));
        TErrorManager::LogAndTrace(
            kTrace +
            (ok ? QStringLiteral("the file now gives its space back (%1 -> %2 bytes)")
                      .arg(before)
                      .arg(QFileInfo(FPath).size())
                : QStringLiteral("could not make the file give its space back: ") + FLastError));
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA freelist_count")) || !q.next())
        return false;
    const qint64 free = q.value(0).toLongLong();
    q.finish();
    if (free == 0)
        return false;
    // Run here, each run of the statement gives back one page: a step's pages in one commit.
    const qint64 pages = std::min<qint64>(free, kVacuumPages);
    if (!exec(FMain, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // A failing step ends the loop but not the transaction: the pages given back so far are still
    // committed.
    for (qint64 i = 0; i < pages; ++i) {
        QSqlQuery* step = run(FMain, QStringLiteral("PRAGMA incremental_vacuum"), {});
        if (!step)
            break;
        // Left running, it would keep the commit from ending.
        step->finish();
    }
    if (!exec(FMain, QStringLiteral("COMMIT")))
        exec(FMain, QStringLiteral("ROLLBACK"));
    // Compares the count from before this step. With a limit of 50 pages, 120 free ones take steps
    // of 50, 50 and 20, and the third returns false.
    return free > kVacuumPages;
}

// The last call, on the worker's thread. It stores what is still queued and tries once more to
// bring the spare and the held records into main before the steps are stopped.
void TLedgerWorker::Finish() {
    drain();
    commit({});
    FFinished = true;
    if (FMainOpen && !FMainRefused)
        TLedgerCheckpoint::Truncate(QSqlDatabase::database(FMain, false));
    for (const QString& c : {FMain, FSpare}) {
        if (!QSqlDatabase::contains(c))
            continue;
        // Drops the prepared statements along with closing, because Qt warns about a connection
        // that is still in use when it is removed.
        closeConnection(c);
        QSqlDatabase::removeDatabase(c);
    }
}
