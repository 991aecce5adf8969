#include "ledger/OrderLedger.h"

#include "api/JsonRead.h"
#include "api/WaitingOrders.h"
#include "platform/SuddenEnd.h"
#include "print/PrintQueue.h"

#include "ledger/LedgerCheckpoint.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {
const QString kTrace = QStringLiteral("Ledger : ");

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS orders(key TEXT PRIMARY KEY, token TEXT, status TEXT, type TEXT, "
    "state INTEGER NOT NULL, reason TEXT, copies INTEGER, done INTEGER, queue TEXT, job INTEGER, "
    "event TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS orders_state ON orders(state)",
    // Every step changes "updated": an index on it would cost a page on each commit, for a
    // prune that scans a week's records once a day.
    "DROP INDEX IF EXISTS orders_updated",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};
const QString kColumns = QStringLiteral(
    "key, token, status, type, state, reason, copies, done, queue, job, event, created, updated");
// Updated in place: a step rewrites its row's page and the indexes whose columns changed,
// never a delete and a new row with every index touched.
const QString kFindByKey =
    QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders WHERE key = ?");
const QString kInsertNew = QStringLiteral("INSERT INTO orders(") + kColumns +
                           QStringLiteral(") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?) "
                                          "ON CONFLICT(key) DO NOTHING");
const QString kUpsert =
    QStringLiteral("INSERT INTO orders(") + kColumns +
    QStringLiteral(") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(key) DO UPDATE SET "
                   "token=excluded.token, status=excluded.status, type=excluded.type, "
                   "state=excluded.state, reason=excluded.reason, copies=excluded.copies, "
                   "done=excluded.done, queue=excluded.queue, job=excluded.job, "
                   "event=excluded.event, created=excluded.created, updated=excluded.updated");
// A line of the old journal longer than this is damaged; read in pieces, never whole.
constexpr qint64 kJournalLineMax = 4096;

qint64 nowMs() {
    return IClock::instance()->now().toMSecsSinceEpoch();
}

// As the order path reads it; a missing member is empty here.
QString text(const QJsonObject& o, const char* name) {
    return o.contains(QLatin1String(name)) ? JsonRead::Member(o, QLatin1String(name)) : QString();
}

TOrderLedger::Record fromQuery(const QSqlQuery& q) {
    TOrderLedger::Record r;
    r.key = q.value(0).toString();
    r.token = q.value(1).toString();
    r.status = q.value(2).toString();
    r.type = q.value(3).toString();
    r.state = TOrderLedger::State(q.value(4).toInt());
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
bool parseJournalLine(const QByteArray& line, TOrderLedger::Record* r) {
    const QList<QByteArray> f = line.trimmed().split('\t');
    if (f.size() != 6 || f[0] != "1" || f[1].isEmpty())
        return false;
    bool ok = false;
    r->token = QUrl::fromPercentEncoding(f[1]);
    r->status = QUrl::fromPercentEncoding(f[2]);
    r->type = QUrl::fromPercentEncoding(f[3]);
    r->copies = f[4].toInt(&ok);
    r->created = QDateTime::fromString(QString::fromLatin1(f[5]), Qt::ISODate);
    return ok && r->created.isValid() && !r->token.contains(QChar(0));
}
} // namespace

QString TOrderLedger::UnwritableNotice() {
    return QStringLiteral("데이터 폴더에 기록할 수 없습니다. 디스크 공간과 권한을 확인하세요.");
}

QString TOrderLedger::StateName(State state) {
    switch (state) {
    case State::Announced:
        return QStringLiteral("announced");
    case State::Fetched:
        return QStringLiteral("fetched");
    case State::Waiting:
        return QStringLiteral("waiting");
    case State::Handed:
        return QStringLiteral("handed");
    case State::Printed:
        return QStringLiteral("printed");
    case State::GivenUp:
        return QStringLiteral("given-up");
    }
    return QString();
}

TOrderLedger::TOrderLedger(const QString& path, const QString& sparePath)
    : FPath(path), FSparePath(sparePath),
      FMain(QStringLiteral("ledger-main-%1").arg(quintptr(this))),
      FSpare(QStringLiteral("ledger-spare-%1").arg(quintptr(this))),
      FKillAfter(qEnvironmentVariable("BRIVANTA_LEDGER_KILL_AFTER")) {}

TOrderLedger::~TOrderLedger() {
    Settle();
    QObject::disconnect(FFollowing);
    for (const QString& c : {FMain, FSpare}) {
        if (!QSqlDatabase::contains(c))
            continue;
        closeConnection(c);
        QSqlDatabase::removeDatabase(c);
    }
}

void TOrderLedger::closeConnection(const QString& connection) {
    // A prepared statement outliving its connection's close would hold the old file.
    FStatements.removeIf([&](const auto& it) { return it.key().first == connection; });
    QSqlDatabase::database(connection, false).close();
}

QSqlQuery* TOrderLedger::run(const QString& connection, const QString& sql,
                             const QVariantList& values) const {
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

bool TOrderLedger::openDatabase(const QString& connection, const QString& file, QString* why) {
    if (!QSqlDatabase::contains(connection))
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    closeConnection(connection);
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    db.setDatabaseName(file);
    // A busy database waits a little instead of failing a step.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // A commit is in the operating system's hands at once, so a crash or a kill loses nothing;
    // syncing each one (FULL) would cost a disk flush of milliseconds on every receipt's path,
    // and a power cut leaves the database whole either way.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"})
        q.exec(QLatin1String(pragma));
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        // A file SQLite cannot open is not damaged: a read-only folder, permissions.
        const QString error = q.lastError().text();
        const bool damaged = error.contains(QLatin1String("malformed")) ||
                             error.contains(QLatin1String("not a database"));
        *why = (damaged ? QStringLiteral("damaged: ") : QString()) + error;
        return false;
    }
    if (!q.next() || q.value(0).toString() != QLatin1String("ok")) {
        *why = QStringLiteral("damaged: ") + q.value(0).toString();
        return false;
    }
    for (const char* sql : kSchema) {
        if (!q.exec(QLatin1String(sql))) {
            *why = q.lastError().text();
            return false;
        }
    }
    if (connection == FMain) {
        // Checkpoints wait for the disk: they run on a thread of their own, not in a commit.
        q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        if (!FCheckpoint)
            FCheckpoint = std::make_unique<TLedgerCheckpoint>(FPath);
    }
    return true;
}

bool TOrderLedger::openReadOnly() {
    // A folder that turned read-only still tells what was printed before: SQLite cannot make
    // the WAL's shared-memory file there, so the file is read as it stands.
    closeConnection(FMain);
    QSqlDatabase db = QSqlDatabase::database(FMain, false);
    db.setDatabaseName(QUrl::fromLocalFile(FPath).toString() + QStringLiteral("?immutable=1"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    QSqlQuery q(db);
    if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM orders")))
        return true;
    db.close();
    return false;
}

void TOrderLedger::Open(const QStringList& oldJournals) {
    QString why;
    if (!openDatabase(FMain, FPath, &why)) {
        if (why.startsWith(QLatin1String("damaged")) && QFileInfo(FPath).isFile()) {
            recoverDamaged(why);
        } else {
            switchToSpare(why);
            if (QFileInfo(FPath).isFile())
                openReadOnly();
        }
    }
    if (FUsingMain && QFileInfo::exists(FSparePath))
        mergeSpare();
    for (const QString& journal : oldJournals)
        importJournal(journal);
    prune();
}

void TOrderLedger::recoverDamaged(const QString& why) {
    // What can still be read moves into a new database; the damaged file stays aside once.
    QList<Record> readable;
    {
        QSqlDatabase db = QSqlDatabase::database(FMain, false);
        if (db.isOpen() || db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders")))
                while (q.next())
                    readable << fromQuery(q);
        }
        closeConnection(FMain);
    }
    const QString aside = FPath + QStringLiteral(".damaged-") +
                          IClock::instance()->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::rename(FPath, aside);
    QFile::remove(FPath + QStringLiteral("-wal"));
    QFile::remove(FPath + QStringLiteral("-shm"));
    TErrorManager::LogAndTrace(kTrace + QStringLiteral("database damaged (%1), kept as %2, %3 "
                                                       "record(s) read back")
                                            .arg(why, QFileInfo(aside).fileName())
                                            .arg(readable.size()));
    QString again;
    if (!openDatabase(FMain, FPath, &again)) {
        switchToSpare(again);
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(FMain, false);
    db.transaction();
    for (const Record& r : std::as_const(readable))
        storeIn(FMain, r, kUpsert);
    db.commit();
}

void TOrderLedger::switchToSpare(const QString& why) {
    if (!FUsingMain)
        return;
    FUsingMain = false;
    TErrorManager::LogAndTrace(kTrace + QStringLiteral("the data folder refused the ledger (") +
                               why + QStringLiteral("), records go to ") + FSparePath);
    QString spareWhy;
    FSpareOpen = openDatabase(FSpare, FSparePath, &spareWhy);
    if (!FSpareOpen)
        TErrorManager::LogAndTrace(kTrace + QStringLiteral("the spare refused too (") + spareWhy +
                                   QStringLiteral("), records are kept until the program ends"));
    if (!FNoticeShown) {
        FNoticeShown = true;
        ShowNotice(UnwritableNotice());
    }
}

void TOrderLedger::mergeSpare() {
    QString why;
    if (!FSpareOpen && !(FSpareOpen = openDatabase(FSpare, FSparePath, &why)))
        return;
    QSqlQuery q(QSqlDatabase::database(FSpare, false));
    QList<Record> records;
    if (q.exec(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders")))
        while (q.next())
            records << fromQuery(q);
    QSqlDatabase main = QSqlDatabase::database(FMain, false);
    main.transaction();
    bool ok = true;
    for (const Record& r : std::as_const(records))
        ok = storeIn(FMain, r, kUpsert) && ok;
    if (!ok || !main.commit()) {
        main.rollback();
        return;
    }
    closeConnection(FSpare);
    FSpareOpen = false;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(FSparePath + suffix);
    TErrorManager::LogAndTrace(
        kTrace + QStringLiteral("%1 record(s) of the spare merged back").arg(records.size()));
}

void TOrderLedger::importJournal(const QString& file) {
    QFile in(file);
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return;
    QSqlDatabase db = QSqlDatabase::database(FUsingMain ? FMain : FSpare, false);
    db.transaction();
    int good = 0;
    int bad = 0;
    const qint64 keepFrom = nowMs() - qint64(kKeepDays) * 24 * 3600 * 1000;
    QSqlQuery q(db);
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO orders(") + kColumns +
                           QStringLiteral(") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    q.prepare(insert);
    while (!in.atEnd()) {
        QByteArray line = in.readLine(kJournalLineMax);
        bool whole = line.endsWith('\n') || in.atEnd();
        while (!whole) {
            // Longer than any record: skip the rest of it.
            const QByteArray more = in.readLine(kJournalLineMax);
            whole = more.isEmpty() || more.endsWith('\n');
            line.clear();
        }
        if (line.trimmed().isEmpty() && line.size() <= 1)
            continue;
        Record r;
        if (!parseJournalLine(line, &r)) {
            ++bad;
            continue;
        }
        const qint64 at = r.created.toMSecsSinceEpoch();
        if (at < keepFrom)
            continue;
        q.addBindValue(r.token + QLatin1Char('\n') + r.status);
        q.addBindValue(r.token);
        q.addBindValue(r.status);
        q.addBindValue(r.type);
        q.addBindValue(int(State::Printed));
        q.addBindValue(QString());
        q.addBindValue(r.copies);
        q.addBindValue(r.copies);
        q.addBindValue(QString());
        q.addBindValue(0);
        q.addBindValue(QString());
        q.addBindValue(at);
        q.addBindValue(at);
        if (q.exec())
            ++good;
    }
    if (!db.commit()) {
        db.rollback();
        TErrorManager::LogAndTrace(kTrace + QStringLiteral("could not import ") + file);
        return;
    }
    in.close();
    const QString done = file + QStringLiteral(".imported");
    QFile::remove(done);
    QFile::rename(file, done);
    TErrorManager::LogAndTrace(kTrace + QStringLiteral("imported %1 record(s) of %2, %3 "
                                                       "unreadable line(s) skipped")
                                            .arg(good)
                                            .arg(QFileInfo(file).fileName())
                                            .arg(bad));
}

void TOrderLedger::Maintain() {
    prune();
    if (FCheckpoint)
        FCheckpoint->Request();
    if (FUsingMain || !FSpareOpen)
        return;
    // The data folder may take writes again: the spare goes back into it. Tried on a connection
    // of its own first, so the records read from it stay readable when it still refuses.
    const QString probe = FMain + QStringLiteral("-probe");
    bool writable = false;
    {
        QString why;
        if (openDatabase(probe, FPath, &why)) {
            QSqlQuery q(QSqlDatabase::database(probe, false));
            writable = q.exec(
                QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('probe', 'ok')"));
        }
        QSqlDatabase::database(probe, false).close();
    }
    QSqlDatabase::removeDatabase(probe);
    QString why;
    if (!writable || !openDatabase(FMain, FPath, &why)) {
        openReadOnly();
        return;
    }
    FUsingMain = true;
    mergeSpare();
    if (FSpareOpen)
        FUsingMain = false;
}

void TOrderLedger::prune() {
    const qint64 cutoff = nowMs() - qint64(kKeepDays) * 24 * 3600 * 1000;
    for (const QString& c : {FMain, FSpare}) {
        if ((c == FMain && !FUsingMain) || (c == FSpare && !FSpareOpen))
            continue;
        run(c, QStringLiteral("DELETE FROM orders WHERE updated < ?"), {cutoff});
    }
}

QString TOrderLedger::KeyFor(const QJsonObject& event) {
    const QString own = text(event, "ledger");
    if (!own.isEmpty())
        return own;
    return text(event, "token") + QLatin1Char('\n') + text(event, "status");
}

bool TOrderLedger::Known(const QString& token, const QString& status) const {
    return Find(token + QLatin1Char('\n') + status).has_value();
}

bool TOrderLedger::Announce(QJsonObject* event, Write write) {
    const bool direct = text(*event, "type") == QLatin1String("direct");
    Record r;
    r.key = direct ? QStringLiteral("direct:") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                   : KeyFor(*event);
    if (!direct && (FMemory.contains(r.key) || FOpen.contains(r.key)))
        return false;
    // One announcement waits at a time, and the steps are written in their order.
    Settle();
    if (write == Write::WithTheFetch && !direct && Find(r.key))
        return false;
    event->insert(QStringLiteral("ledger"), r.key);
    r.token = text(*event, "token");
    r.status = text(*event, "status");
    r.type = text(*event, "type");
    r.event = *event;
    r.eventText = QString::fromUtf8(QJsonDocument(r.event).toJson(QJsonDocument::Compact));
    // Strictly after the one before: events that came within one millisecond are resumed in
    // the order they came, as "oldest first" sorts by this alone.
    FLastCreatedMs = std::max(nowMs(), FLastCreatedMs + 1);
    // Compared, never shown: kept in UTC, which costs no look at the time zone.
    r.created = QDateTime::fromMSecsSinceEpoch(FLastCreatedMs, QTimeZone::utc());
    if (write == Write::WithTheFetch) {
        FOpen.insert(r.key, r);
        FOwed = r;
        return true;
    }
    // While the main database holds every record, one statement both tells whether the order is
    // known and records it: no query before the write on the receipt's path.
    if (!direct && FUsingMain && !FSpareOpen) {
        if (const QSqlQuery* q = storeIn(FMain, r, kInsertNew)) {
            if (q->numRowsAffected() == 0) {
                event->remove(QStringLiteral("ledger"));
                return false;
            }
            stored(r, true, QString());
            return true;
        }
    }
    if (!direct && Find(r.key))
        return false;
    store(r);
    return true;
}

void TOrderLedger::Settle() {
    if (FOwed)
        store(*std::exchange(FOwed, std::nullopt));
}

std::optional<TOrderLedger::Record> TOrderLedger::ToPrint(QJsonObject* event) {
    std::optional<Record> r = Find(KeyFor(*event));
    if (!r && Announce(event))
        r = Find(KeyFor(*event));
    if (!r || r->state == State::Printed || r->state == State::GivenUp ||
        (r->state == State::Handed && r->job > 0))
        return std::nullopt;
    return r;
}

bool TOrderLedger::Set(const QString& key, State state, const QString& reason) {
    std::optional<Record> r = Find(key);
    if (!r)
        return false;
    if (r->state == state && r->reason == reason)
        return true;
    r->state = state;
    r->reason = reason;
    return store(*r);
}

bool TOrderLedger::Handed(const QString& key, int copies, int done) {
    std::optional<Record> r = Find(key);
    if (!r)
        return false;
    // A spooler job that completed already made it printed; later copies do not undo that.
    if (r->state != State::Printed)
        r->state = State::Handed;
    r->reason.clear();
    r->copies = copies;
    r->done = done;
    return store(*r, done == 0 ? QStringLiteral("handed") : QStringLiteral("copy"));
}

bool TOrderLedger::SpoolerJob(const QString& key, const QString& queue, int job) {
    std::optional<Record> r = Find(key);
    if (!r)
        return false;
    r->queue = queue;
    r->job = job;
    return store(*r, QStringLiteral("job"));
}

bool TOrderLedger::BeginCopies(const QString& key, int copies, int done) {
    if (copies <= 0) {
        Set(key, State::Printed);
        return false;
    }
    // Handed over before the first byte: a crash while it prints is known at the next start.
    if (done < copies)
        Handed(key, copies, done);
    return true;
}

bool TOrderLedger::CopyOut(const QString& key, const QString& queue, int copies, int copy, int job,
                           bool followed) {
    // The spooler holds the receipt and prints it by itself, even after a restart: its first
    // job is followed, and one that ends unprinted brings the order back.
    const bool follow = job > 0 && !followed;
    if (follow)
        SpoolerJob(key, queue, job);
    Handed(key, copies, copy + 1);
    return follow;
}

void TOrderLedger::EndCopies(const QString& key, bool anyOut, bool followed) {
    if (anyOut && !followed)
        Set(key, State::Printed);
}

void TOrderLedger::Follow(TPrintQueue* queue) {
    QObject::disconnect(FFollowing);
    FFollowing = QObject::connect(queue, &TPrintQueue::stateChanged, queue, [this, queue] {
        const TPrintQueue::HoldReason reason = queue->holdReason();
        if (queue->state() != TPrintQueue::State::Held || reason == TPrintQueue::HoldReason::Ending)
            return;
        const QString why = reason == TPrintQueue::HoldReason::Printer ? QStringLiteral("printer")
                                                                       : QStringLiteral("question");
        for (const QJsonObject& e : queue->jobs())
            Set(KeyFor(e), State::Waiting, why);
    });
}

bool TOrderLedger::Again(const QString& key, const QString& reason) {
    std::optional<Record> r = Find(key);
    if (!r)
        return false;
    r->state = State::Waiting;
    r->reason = reason;
    r->done = 0;
    r->job = 0;
    r->queue.clear();
    return store(*r);
}

bool TOrderLedger::Forget(const QString& key) {
    // A held announcement written later would bring the record back.
    Settle();
    FMemory.remove(key);
    FOpen.remove(key);
    bool ok = true;
    for (const QString& c : {FMain, FSpare}) {
        if ((c == FMain && !FUsingMain) || (c == FSpare && !FSpareOpen))
            continue;
        ok = run(c, QStringLiteral("DELETE FROM orders WHERE key = ?"), {key}) && ok;
    }
    return ok;
}

std::optional<TOrderLedger::Record> TOrderLedger::Find(const QString& key) const {
    if (const auto it = FMemory.constFind(key); it != FMemory.constEnd())
        return *it;
    if (const auto it = FOpen.constFind(key); it != FOpen.constEnd())
        return *it;
    // The spare holds the newer steps while it is in use.
    for (const QString& c : {FSpare, FMain}) {
        if ((c == FSpare && !FSpareOpen) || !QSqlDatabase::database(c, false).isOpen())
            continue;
        QSqlQuery* q = run(c, kFindByKey, {key});
        if (!q)
            continue;
        std::optional<Record> found;
        if (q->next())
            found = fromQuery(*q);
        // Done with it: a statement left open would hold its snapshot and stall checkpoints.
        q->finish();
        if (found)
            return found;
    }
    return std::nullopt;
}

QList<TOrderLedger::Record> TOrderLedger::Unfinished() const {
    QHash<QString, Record> byKey;
    for (const QString& c : {FMain, FSpare}) {
        if ((c == FSpare && !FSpareOpen) || !QSqlDatabase::database(c, false).isOpen())
            continue;
        // The main database's finished records stay unread (a week of them is thousands); the
        // spare's are all read, as its newer steps decide over the main's.
        QString sql = QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders");
        if (c == FMain)
            sql += QStringLiteral(" WHERE state NOT IN (%1, %2)")
                       .arg(int(State::Printed))
                       .arg(int(State::GivenUp));
        QSqlQuery q(QSqlDatabase::database(c, false));
        if (!q.exec(sql))
            continue;
        while (q.next()) {
            const Record r = fromQuery(q);
            byKey.insert(r.key, r);
        }
    }
    for (const Record& r : std::as_const(FMemory))
        byKey.insert(r.key, r);
    QList<Record> open;
    for (const Record& r : std::as_const(byKey))
        if (r.state != State::Printed && r.state != State::GivenUp)
            open << r;
    std::sort(open.begin(), open.end(),
              [](const Record& a, const Record& b) { return a.created < b.created; });
    return open;
}

QDateTime TOrderLedger::LastOpen() const {
    for (const QString& c : {FSpare, FMain}) {
        if ((c == FSpare && !FSpareOpen) || !QSqlDatabase::database(c, false).isOpen())
            continue;
        QSqlQuery q(QSqlDatabase::database(c, false));
        if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'last_open'")) && q.next())
            return QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong(), Qt::UTC);
    }
    return QDateTime();
}

void TOrderLedger::SetLastOpen(const QDateTime& serviceTime) {
    const QString c = FUsingMain ? FMain : FSpare;
    if (!FUsingMain && !FSpareOpen)
        return;
    run(c, QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('last_open', ?)"),
        {QString::number(serviceTime.toMSecsSinceEpoch())});
}

QSqlQuery* TOrderLedger::storeIn(const QString& connection, const Record& r, const QString& sql) {
    QSqlQuery* q = run(
        connection, sql,
        {r.key, r.token, r.status, r.type, int(r.state), r.reason, r.copies, r.done, r.queue, r.job,
         r.eventText.isEmpty()
             ? QString::fromUtf8(QJsonDocument(r.event).toJson(QJsonDocument::Compact))
             : r.eventText,
         r.created.toMSecsSinceEpoch(), nowMs()});
    if (q && connection == FMain && FCheckpoint)
        FCheckpoint->Committed();
    return q;
}

bool TOrderLedger::store(const Record& r, const QString& step) {
    Settle();
    bool ok = false;
    if (FUsingMain) {
        ok = storeIn(FMain, r, kUpsert);
        if (!ok)
            switchToSpare(FLastError);
    }
    if (!ok && FSpareOpen)
        ok = storeIn(FSpare, r, kUpsert);
    stored(r, ok, step);
    return ok;
}

void TOrderLedger::stored(const Record& r, bool ok, const QString& step) {
    // The orders on their way are read back from memory: each step costs one write, not a
    // query and a write, on the receipt's path.
    if (r.state == State::Printed || r.state == State::GivenUp)
        FOpen.remove(r.key);
    else
        FOpen.insert(r.key, r);
    if (ok) {
        FMemory.remove(r.key);
    } else {
        FMemory.insert(r.key, r);
        if (!FLostLogged)
            TErrorManager::LogAndTrace(kTrace + QStringLiteral("no database took the record of ") +
                                       r.token + QStringLiteral("; kept until the program ends"));
        FLostLogged = true;
    }
    TDebugWindow::Add(kTrace + r.token + QLatin1Char(' ') + r.status + QLatin1Char(' ') +
                      StateName(r.state));
    killIfAsked(step.isEmpty() ? StateName(r.state) : step);
}

void TOrderLedger::killIfAsked(const QString& step) const {
    // The crash tests name a step: the process dies right after that step is committed.
    if (!FKillAfter.isEmpty() && FKillAfter == step)
        SuddenEnd::Now();
}

QDateTime TOrderLedger::CatchUpFrom(const QDateTime& serviceNow, int minutes) const {
    const QDateTime atLeast = serviceNow.addSecs(-60LL * minutes);
    const QDateTime last = LastOpen();
    if (!last.isValid())
        return atLeast;
    return std::min(atLeast, std::max(last.addMSecs(-kCatchUpMarginMs),
                                      serviceNow.addSecs(-3600LL * kStaleHours)));
}

QList<TWaitingOrder> TOrderLedger::Missed(const QList<TWaitingOrder>& listed, const QDateTime& from,
                                          bool deliveryOnly) const {
    QList<TWaitingOrder> due;
    QSet<QString> seen;
    for (const TWaitingOrder& w : listed) {
        if (w.payAt.toUTC() < from || seen.contains(w.token) ||
            (deliveryOnly && w.orderType != QLatin1String("DELIVERY")) ||
            Known(w.token, QStringLiteral("ORDER")))
            continue;
        seen.insert(w.token);
        due << w;
    }
    std::reverse(due.begin(), due.end());
    return due;
}

TOrderLedger::ResumePlan TOrderLedger::Resume(const QDateTime& now) {
    const QDateTime stale = now.addSecs(-3600LL * kStaleHours);
    ResumePlan plan;
    for (const Record& r : Unfinished()) {
        if (r.created < stale) {
            Set(r.key, State::GivenUp, QStringLiteral("stale"));
            plan.stale << r.token + QLatin1Char(' ') + r.status;
        } else if (r.state == State::Handed && r.job > 0 && !r.queue.isEmpty()) {
            // The spooler holds the first copy and prints it by itself (its job is recorded
            // before the count of copies out is raised). Copies still to go print now, the job
            // of the first of them deciding the end; followed alone, the first job's end would
            // take the order as printed without them.
            const int out = std::max(r.done, 1);
            if (out < r.copies) {
                // The job of the first copy is left to the spooler; the next one is followed.
                SpoolerJob(r.key, QString(), 0);
                Handed(r.key, r.copies, out);
                plan.print << r.event;
            } else {
                plan.watch << r;
            }
        } else if (r.state == State::Handed && r.copies > 0 && r.done >= r.copies) {
            Set(r.key, State::Printed);
        } else {
            plan.print << r.event;
        }
    }
    return plan;
}
