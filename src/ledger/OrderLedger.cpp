#include "ledger/OrderLedger.h"

#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <csignal>

namespace {
const QString kTrace = QStringLiteral("Ledger : ");

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS orders(key TEXT PRIMARY KEY, token TEXT NOT NULL, "
    "status TEXT NOT NULL, type TEXT NOT NULL, state INTEGER NOT NULL, reason TEXT NOT NULL, "
    "copies INTEGER NOT NULL, done INTEGER NOT NULL, queue TEXT NOT NULL, job INTEGER NOT NULL, "
    "event TEXT NOT NULL, created INTEGER NOT NULL, updated INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS orders_state ON orders(state)",
    "CREATE INDEX IF NOT EXISTS orders_updated ON orders(updated)",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};
const QString kColumns = QStringLiteral(
    "key, token, status, type, state, reason, copies, done, queue, job, event, created, updated");
const QString kUpsert = QStringLiteral("INSERT OR REPLACE INTO orders(") + kColumns +
                        QStringLiteral(") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
// A line of the old journal longer than this is damaged; read in pieces, never whole.
constexpr qint64 kJournalLineMax = 4096;

qint64 nowMs() {
    return IClock::instance()->now().toMSecsSinceEpoch();
}

QString text(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString();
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
    r.event = QJsonDocument::fromJson(q.value(10).toByteArray()).object();
    r.created = QDateTime::fromMSecsSinceEpoch(q.value(11).toLongLong());
    return r;
}

// Qt binds a null QString as SQL NULL, which the NOT NULL columns refuse (the step would be
// lost): an empty text instead.
QString orEmpty(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

bool exec(QSqlQuery& q, const QString& sql, const QVariantList& values) {
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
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
    for (const QString& c : {FMain, FSpare}) {
        if (!QSqlDatabase::contains(c))
            continue;
        QSqlDatabase::database(c, false).close();
        QSqlDatabase::removeDatabase(c);
    }
}

bool TOrderLedger::openDatabase(const QString& connection, const QString& file, QString* why) {
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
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
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() ||
        q.value(0).toString() != QLatin1String("ok")) {
        *why = QStringLiteral("damaged: ") +
               (q.lastError().isValid() ? q.lastError().text() : q.value(0).toString());
        return false;
    }
    for (const char* sql : kSchema) {
        if (!q.exec(QLatin1String(sql))) {
            *why = q.lastError().text();
            return false;
        }
    }
    return true;
}

void TOrderLedger::Open(const QStringList& oldJournals) {
    QString why;
    if (!openDatabase(FMain, FPath, &why)) {
        if (QFileInfo::exists(FPath) && why.startsWith(QLatin1String("damaged")))
            recoverDamaged(why);
        else if (QFileInfo::exists(FPath) &&
                 why.contains(QLatin1String("not a database"), Qt::CaseInsensitive))
            recoverDamaged(why);
        else
            switchToSpare(why);
    }
    if (FUsingMain && QFileInfo::exists(FSparePath))
        mergeSpare();
    for (const QString& journal : oldJournals)
        importJournal(journal);
    Maintain();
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
        db.close();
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
        storeIn(FMain, r);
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
        ok = storeIn(FMain, r) && ok;
    if (!ok || !main.commit()) {
        main.rollback();
        return;
    }
    QSqlDatabase::database(FSpare, false).close();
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
        q.addBindValue(orEmpty(r.status));
        q.addBindValue(orEmpty(r.type));
        q.addBindValue(int(State::Printed));
        q.addBindValue(QStringLiteral(""));
        q.addBindValue(r.copies);
        q.addBindValue(r.copies);
        q.addBindValue(QStringLiteral(""));
        q.addBindValue(0);
        q.addBindValue(QStringLiteral(""));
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
    const qint64 cutoff = nowMs() - qint64(kKeepDays) * 24 * 3600 * 1000;
    for (const QString& c : {FMain, FSpare}) {
        if ((c == FMain && !FUsingMain) || (c == FSpare && !FSpareOpen))
            continue;
        QSqlQuery q(QSqlDatabase::database(c, false));
        exec(q, QStringLiteral("DELETE FROM orders WHERE updated < ?"), {cutoff});
    }
    if (FUsingMain || !FSpareOpen)
        return;
    // The data folder may take writes again: the spare goes back into it.
    QString why;
    if (openDatabase(FMain, FPath, &why)) {
        QSqlQuery probe(QSqlDatabase::database(FMain, false));
        if (probe.exec(
                QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('probe', 'ok')"))) {
            FUsingMain = true;
            mergeSpare();
            if (FSpareOpen)
                FUsingMain = false;
        }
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

bool TOrderLedger::Known(const QJsonObject& event) const {
    return Known(text(event, "token"), text(event, "status"));
}

bool TOrderLedger::Announce(QJsonObject* event) {
    const bool direct = text(*event, "type") == QLatin1String("direct");
    Record r;
    r.key = direct ? QStringLiteral("direct:") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                   : KeyFor(*event);
    if (!direct && Find(r.key))
        return false;
    event->insert(QStringLiteral("ledger"), r.key);
    r.token = text(*event, "token");
    r.status = text(*event, "status");
    r.type = text(*event, "type");
    r.event = *event;
    // Strictly after the one before: events that came within one millisecond are resumed in
    // the order they came, as "oldest first" sorts by this alone.
    FLastCreatedMs = std::max(nowMs(), FLastCreatedMs + 1);
    r.created = QDateTime::fromMSecsSinceEpoch(FLastCreatedMs);
    store(r);
    return true;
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
    FMemory.remove(key);
    bool ok = true;
    for (const QString& c : {FMain, FSpare}) {
        if ((c == FMain && !FUsingMain) || (c == FSpare && !FSpareOpen))
            continue;
        QSqlQuery q(QSqlDatabase::database(c, false));
        ok = exec(q, QStringLiteral("DELETE FROM orders WHERE key = ?"), {key}) && ok;
    }
    return ok;
}

std::optional<TOrderLedger::Record> TOrderLedger::Find(const QString& key) const {
    if (const auto it = FMemory.constFind(key); it != FMemory.constEnd())
        return *it;
    // The spare holds the newer steps while it is in use.
    for (const QString& c : {FSpare, FMain}) {
        if ((c == FSpare && !FSpareOpen) || !QSqlDatabase::database(c, false).isOpen())
            continue;
        QSqlQuery q(QSqlDatabase::database(c, false));
        if (exec(q,
                 QStringLiteral("SELECT ") + kColumns +
                     QStringLiteral(" FROM orders WHERE key = ?"),
                 {key}) &&
            q.next())
            return fromQuery(q);
    }
    return std::nullopt;
}

QList<TOrderLedger::Record> TOrderLedger::Unfinished() const {
    QHash<QString, Record> byKey;
    for (const QString& c : {FMain, FSpare}) {
        if ((c == FSpare && !FSpareOpen) || !QSqlDatabase::database(c, false).isOpen())
            continue;
        QSqlQuery q(QSqlDatabase::database(c, false));
        if (!q.exec(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders")))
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
    QSqlQuery q(QSqlDatabase::database(c, false));
    exec(q, QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('last_open', ?)"),
         {QString::number(serviceTime.toMSecsSinceEpoch())});
}

bool TOrderLedger::storeIn(const QString& connection, const Record& r) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    return exec(q, kUpsert,
                {orEmpty(r.key), orEmpty(r.token), orEmpty(r.status), orEmpty(r.type), int(r.state),
                 orEmpty(r.reason), r.copies, r.done, orEmpty(r.queue), r.job,
                 QString::fromUtf8(QJsonDocument(r.event).toJson(QJsonDocument::Compact)),
                 r.created.toMSecsSinceEpoch(), nowMs()});
}

bool TOrderLedger::store(const Record& r, const QString& step) {
    bool ok = false;
    if (FUsingMain) {
        ok = storeIn(FMain, r);
        if (!ok)
            switchToSpare(QSqlDatabase::database(FMain, false).lastError().text());
    }
    if (!ok && FSpareOpen)
        ok = storeIn(FSpare, r);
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
    return ok;
}

void TOrderLedger::killIfAsked(const QString& step) const {
    // The crash tests name a step: the process dies right after that step is committed.
    if (!FKillAfter.isEmpty() && FKillAfter == step)
        std::raise(SIGKILL);
}
