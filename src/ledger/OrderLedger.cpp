#include "ledger/OrderLedger.h"

#include "api/JsonRead.h"
#include "api/WaitingOrders.h"
#include "print/PrintQueue.h"

#include "ledger/LedgerWorker.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
const QString kTrace = QStringLiteral("Ledger : ");
using Kind = TLedgerWorker::Write::Kind;

qint64 nowMs() {
    return IClock::instance()->now().toMSecsSinceEpoch();
}

// As the order path reads it; a missing member is empty here.
QString text(const QJsonObject& o, const char* name) {
    return o.contains(QLatin1String(name)) ? JsonRead::Member(o, QLatin1String(name)) : QString();
}

bool finished(TOrderLedger::State state) {
    return state == TOrderLedger::State::Printed || state == TOrderLedger::State::GivenUp;
}

bool isReprint(const TOrderLedger::Record& r) {
    return r.key.startsWith(QLatin1String("direct:"));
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
      FKillAfter(qEnvironmentVariable("BRIVANTA_LEDGER_KILL_AFTER")),
      FContext(std::make_unique<QObject>()) {
    TLedgerWorker::Reports reports;
    // Each report is put in the inbox and pulled in on this thread.
    const auto deliver = [this](const std::function<void(Inbox&)>& change) {
        QMutexLocker lock(&FInboxMutex);
        change(FInbox);
        FLoadedCondition.wakeAll();
        if (std::exchange(FInbox.pullPosted, true))
            return;
        QMetaObject::invokeMethod(
            FContext.get(),
            [this] {
                pull();
                runDue();
            },
            Qt::QueuedConnection);
    };
    reports.loaded = [deliver](const TLedgerWorker::Loaded& loaded) {
        deliver([&](Inbox& in) {
            in.loaded = true;
            in.records = loaded.records;
            in.lastOpen = loaded.lastOpen;
            in.usingMainChanged = true;
            in.usingMain = loaded.usingMain;
        });
    };
    reports.written = [deliver](quint64 ticket) {
        deliver([&](Inbox& in) { in.written = std::max(in.written, ticket); });
    };
    reports.where = [deliver](bool usingMain, bool notice) {
        deliver([&](Inbox& in) {
            in.usingMainChanged = true;
            in.usingMain = usingMain;
            in.notice = in.notice || notice;
        });
    };
    FWorker = new TLedgerWorker(path, sparePath, std::move(reports));
    FWorker->moveToThread(&FThread);
    // Deleted on its own thread, where its connections were made.
    QObject::connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    FThread.setObjectName(QStringLiteral("ledger"));
    FThread.start();
}

TOrderLedger::~TOrderLedger() {
    if (FOpened)
        Settle();
    QObject::disconnect(FFollowing);
    // What is queued is written before the program ends.
    QMetaObject::invokeMethod(
        FWorker, [w = FWorker] { w->Finish(); }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
    pull();
    FContext.reset();
}

void TOrderLedger::worker(const std::function<void(TLedgerWorker*)>& call) {
    QMetaObject::invokeMethod(
        FWorker, [w = FWorker, call] { call(w); }, Qt::QueuedConnection);
}

void TOrderLedger::Open(const QStringList& oldJournals) {
    if (std::exchange(FOpened, true))
        return;
    worker([oldJournals](TLedgerWorker* w) { w->Open(oldJournals); });
}

bool TOrderLedger::Ready() const {
    pull();
    return FReady;
}

void TOrderLedger::WhenReady(std::function<void()> then) {
    if (Ready() && FWhenReady.isEmpty()) {
        then();
        return;
    }
    FWhenReady << std::move(then);
}

void TOrderLedger::WhenWritten(std::function<void()> then) {
    WhenWritten(FTicket, std::move(then));
}

void TOrderLedger::WhenWritten(quint64 upTo, std::function<void()> then) {
    pull();
    if (FWrittenTicket >= upTo) {
        then();
        return;
    }
    // In the order asked: the queue is kept sorted by ticket.
    auto at = FWhenWritten.end();
    while (at != FWhenWritten.begin() && std::prev(at)->first > upTo)
        --at;
    FWhenWritten.emplace(at, upTo, std::move(then));
}

void TOrderLedger::pull() const {
    Inbox in;
    {
        QMutexLocker lock(&FInboxMutex);
        in = std::exchange(FInbox, Inbox());
    }
    auto* self = const_cast<TOrderLedger*>(this);
    if (in.loaded && !FReady)
        self->applyLoaded(in.records, in.lastOpen);
    if (in.usingMainChanged)
        FUsingMain = in.usingMain;
    if (in.notice)
        ShowNotice(UnwritableNotice());
    FWrittenTicket = std::max(FWrittenTicket, in.written);
}

void TOrderLedger::runDue() {
    // Only from the event loop: a callback never runs inside another call of the ledger.
    while (!FWhenWritten.empty() && FWhenWritten.front().first <= FWrittenTicket) {
        const std::function<void()> then = std::move(FWhenWritten.front().second);
        FWhenWritten.pop_front();
        then();
    }
    if (FReady && !FWhenReady.isEmpty())
        for (const std::function<void()>& then : std::exchange(FWhenReady, {}))
            then();
}

void TOrderLedger::applyLoaded(const QList<QPair<Record, qint64>>& records,
                               const QDateTime& lastOpen) {
    FReady = true;
    FRecords.reserve(records.size());
    for (const auto& [r, updated] : records) {
        FRecords.insert(r.key, Entry{r, updated});
        if (isReprint(r))
            ++FReprints[r.token];
        FLastCreatedMs = std::max(FLastCreatedMs, r.created.toMSecsSinceEpoch());
    }
    FLastOpen = lastOpen;
}

void TOrderLedger::ensureReady() const {
    pull();
    if (FReady || !FOpened)
        return;
    // Only before the records are read, a fraction of a second after Open: the order path
    // starts from WhenReady and never comes here.
    QElapsedTimer waited;
    waited.start();
    {
        QMutexLocker lock(&FInboxMutex);
        while (!FInbox.loaded)
            FLoadedCondition.wait(&FInboxMutex);
    }
    pull();
    if (waited.elapsed() > 50)
        TDebugWindow::Add(kTrace +
                          QStringLiteral("waited %1 ms for the records").arg(waited.elapsed()));
}

void TOrderLedger::put(const Record& r) {
    const auto it = FRecords.constFind(r.key);
    if (it == FRecords.constEnd() && isReprint(r))
        ++FReprints[r.token];
    Record kept = r;
    // A finished order's event is not asked again.
    if (finished(r.state)) {
        kept.event = QJsonObject();
        kept.eventText.clear();
    }
    FRecords.insert(r.key, Entry{kept, nowMs()});
}

void TOrderLedger::drop(const QString& key) {
    const auto it = FRecords.constFind(key);
    if (it == FRecords.constEnd())
        return;
    if (isReprint(it->record) && --FReprints[it->record.token] <= 0)
        FReprints.remove(it->record.token);
    FRecords.erase(it);
}

void TOrderLedger::post(int kind, const Record& r, bool sync, const QString& step,
                        qint64 lastOpen) {
    TLedgerWorker::Write w;
    w.kind = Kind(kind);
    w.record = r;
    if (w.record.eventText.isEmpty() && !w.record.event.isEmpty())
        w.record.eventText =
            QString::fromUtf8(QJsonDocument(w.record.event).toJson(QJsonDocument::Compact));
    // The worker needs the text only.
    w.record.event = QJsonObject();
    w.updated = nowMs();
    w.lastOpen = lastOpen;
    w.sync = sync;
    w.ticket = ++FTicket;
    // The crash tests name a step: the process dies right after that step is committed, before
    // anything after it happens.
    w.kill = !FKillAfter.isEmpty() && FKillAfter == step;
    FWorker->Enqueue(std::move(w));
    if (!FKillAfter.isEmpty() && FKillAfter == step) {
        QMutexLocker lock(&FInboxMutex);
        while (true)
            FLoadedCondition.wait(&FInboxMutex);
    }
}

bool TOrderLedger::store(const Record& r, const QString& step) {
    Settle();
    put(r);
    TDebugWindow::Add(kTrace + r.token + QLatin1Char(' ') + r.status + QLatin1Char(' ') +
                      StateName(r.state));
    post(int(Kind::Store), r, r.state == State::Printed,
         step.isEmpty() ? StateName(r.state) : step);
    return true;
}

QString TOrderLedger::KeyFor(const QJsonObject& event) {
    const QString own = text(event, "ledger");
    if (!own.isEmpty())
        return own;
    return text(event, "token") + QLatin1Char('\n') + text(event, "status");
}

bool TOrderLedger::Known(const QString& token, const QString& status) const {
    ensureReady();
    return FRecords.contains(token + QLatin1Char('\n') + status);
}

bool TOrderLedger::KnownOrder(const QString& token) const {
    ensureReady();
    return FRecords.contains(token + QStringLiteral("\nORDER")) || FReprints.contains(token);
}

bool TOrderLedger::Announce(QJsonObject* event, Write write) {
    ensureReady();
    const bool direct = text(*event, "type") == QLatin1String("direct");
    Record r;
    r.key = direct ? QStringLiteral("direct:") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                   : KeyFor(*event);
    if (!direct && FRecords.contains(r.key))
        return false;
    // One announcement waits at a time, and the steps are written in their order.
    Settle();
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
    put(r);
    if (write == Write::WithTheFetch) {
        FOwed = r;
        return true;
    }
    TDebugWindow::Add(kTrace + r.token + QLatin1Char(' ') + r.status + QLatin1Char(' ') +
                      StateName(r.state));
    post(int(Kind::Announce), r, false, StateName(r.state));
    return true;
}

void TOrderLedger::Settle() {
    if (!FOwed)
        return;
    const Record r = *std::exchange(FOwed, std::nullopt);
    // Forgotten or moved on meanwhile: those steps write it.
    if (!FRecords.contains(r.key))
        return;
    TDebugWindow::Add(kTrace + r.token + QLatin1Char(' ') + r.status + QLatin1Char(' ') +
                      StateName(r.state));
    post(int(Kind::Announce), r, false, StateName(r.state));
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
    ensureReady();
    // A held announcement written later would bring the record back.
    Settle();
    const auto it = FRecords.constFind(key);
    Record r;
    r.key = key;
    if (it != FRecords.constEnd())
        r.token = it->record.token;
    drop(key);
    post(int(Kind::Forget), r, false, QString());
    return true;
}

std::optional<TOrderLedger::Record> TOrderLedger::Find(const QString& key) const {
    ensureReady();
    const auto it = FRecords.constFind(key);
    if (it == FRecords.constEnd())
        return std::nullopt;
    return it->record;
}

QList<TOrderLedger::Record> TOrderLedger::Unfinished() const {
    ensureReady();
    QList<Record> open;
    for (const Entry& e : std::as_const(FRecords))
        if (!finished(e.record.state))
            open << e.record;
    std::sort(open.begin(), open.end(),
              [](const Record& a, const Record& b) { return a.created < b.created; });
    return open;
}

QDateTime TOrderLedger::LastOpen() const {
    ensureReady();
    return FLastOpen;
}

void TOrderLedger::SetLastOpen(const QDateTime& serviceTime) {
    ensureReady();
    FLastOpen = serviceTime.toUTC();
    post(int(Kind::LastOpen), Record(), false, QString(), serviceTime.toMSecsSinceEpoch());
}

bool TOrderLedger::UsesMainDatabase() const {
    ensureReady();
    return FUsingMain;
}

void TOrderLedger::Maintain() {
    ensureReady();
    // The records past the week are forgotten here as on disk.
    const qint64 cutoff = nowMs() - qint64(kKeepDays) * 24 * 3600 * 1000;
    QStringList old;
    for (auto it = FRecords.cbegin(); it != FRecords.cend(); ++it)
        if (it->updated < cutoff)
            old << it.key();
    for (const QString& key : std::as_const(old))
        drop(key);
    worker([](TLedgerWorker* w) { w->Maintain(); });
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
            (deliveryOnly && w.orderType != QLatin1String("DELIVERY")) || KnownOrder(w.token))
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
