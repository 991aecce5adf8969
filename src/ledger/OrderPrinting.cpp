#include "ledger/OrderPrinting.h"

#include "api/JsonRead.h"
#include "api/WaitingOrders.h"
#include "ledger/OrderLedger.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "print/IPrinterLink.h"
#include "print/ISerialPrintPort.h"
#include "print/ReceiptPrint.h"
#include "shared/TPrintInfo.h"
#include "support/ErrorManager.h"
#include "support/WorkDone.h"
#include "support/uDebugWin.h"

#include <QTimer>

#include <utility>

namespace {
const QString kTrace = QStringLiteral("SocketClientMsg : ");

// A member by the service's reading rules; a missing one ends the handling.
using JsonRead::Member;
} // namespace

// The filters add up, and the first that fails decides. With PrintType 1 and PrintTime 1, a
// DELIVERY event in status ORDER passes the first filter and is turned down by the last. A
// PrintTime other than 0 or 1 filters no status. The settings and the "direct" test come first in
// each filter, so order_type and status are read only where they matter.
bool TOrderPrinting::Wanted(const QJsonObject& msg, const TPrintInfo& info) {
    const QString pass = kTrace + QStringLiteral("print pass..");
    if (info.PrintType == 1 && Member(msg, "type") != QLatin1String("direct")) {
        TDebugWindow::Add(kTrace + QStringLiteral("배달주문서만 출력"));
        if (Member(msg, "order_type") != QLatin1String("DELIVERY")) {
            TDebugWindow::Add(pass);
            return false;
        }
    }
    if (info.PrintTime == 0 && Member(msg, "type") != QLatin1String("direct")) {
        TDebugWindow::Add(kTrace + QStringLiteral("주문접수시 출력"));
        if (Member(msg, "status") != QLatin1String("ORDER")) {
            TDebugWindow::Add(pass);
            return false;
        }
    }
    if (info.PrintTime == 1 && Member(msg, "type") != QLatin1String("direct")) {
        TDebugWindow::Add(kTrace + QStringLiteral("처리중시 출력"));
        if (Member(msg, "status") != QLatin1String("WORKING")) {
            TDebugWindow::Add(pass);
            return false;
        }
    }
    TDebugWindow::Add(kTrace + QStringLiteral("출력ㄱㄱㄱㄱㄱㄱㄱㄱㄱㄱ"));
    return true;
}

TOrderPrinting::TOrderPrinting(const std::unique_ptr<TOrderLedger>& ledger, QObject* parent)
    : QObject(parent), FLedger(ledger) {
    connect(&FJobWatch, &TSpoolerJobWatch::jobEnded, this, &TOrderPrinting::SpoolerJobEnded);
    FQueue.PrintJob = [this](const QJsonObject& event) { return StartJob(event); };
    connect(&FQueue, &TPrintQueue::printerSet, this, [this] { FPrinterFailing = false; });
    FFetchPause = new QTimer(this);
    FFetchPause->setSingleShot(true);
    connect(FFetchPause, &QTimer::timeout, this, &TOrderPrinting::FetchAttempt);
    FCopyPause = new QTimer(this);
    FCopyPause->setSingleShot(true);
    connect(FCopyPause, &QTimer::timeout, this, [this] {
        if (!FCopies)
            return;
        ++FCopies->copy;
        PrintNextCopy();
    });
}

bool TOrderPrinting::Take(const QJsonObject& event) {
    QJsonObject msg = event;
    // Committed before it waits in the queue: from here on a restart finds it. One that is
    // fetched at once is committed while its fetch is on its way.
    const bool fetchedAtOnce = FQueue.state() == TPrintQueue::State::Idle && FQueue.isEmpty();
    if (!FLedger->Announce(&msg, fetchedAtOnce ? TOrderLedger::Write::WithTheFetch
                                               : TOrderLedger::Write::Now)) {
        TDebugWindow::Add(kTrace + QStringLiteral("already printed"));
        return false;
    }
    FQueue.append(msg);
    return true;
}

void TOrderPrinting::SetWorker(IPrinterLink* worker) {
    FWorker = worker;
    FQueue.SetWorker(worker);
    FJobWatch.SetWorker(worker);
}

void TOrderPrinting::Run() {
    FQueue.Run();
    // Unless its fetch writes it on the way: the queue holds the order, or asks the printer.
    if (!Fetching() && FLedger)
        FLedger->Settle();
}

void TOrderPrinting::SetEnding() {
    FEnding = true;
    FQueue.SetEnding();
    FFetchPause->stop();
    if (FSource)
        FSource->CancelAll();
}

void TOrderPrinting::countersDue() {
    // Asked from the event loop: their exchanges wait for the service, and no step of a receipt
    // waits inside them.
    if (CountersDue)
        QTimer::singleShot(0, this, [this] {
            if (CountersDue)
                CountersDue();
        });
}

// When BeginCopies finds nothing to print, FCopies stays as it was and JobDone is not called; the
// false result is all the caller gets.
bool TOrderPrinting::PrintCopies(const QJsonObject& event, const QByteArray& receipt,
                                 const QString& printer, int copies, int done) {
    const QString key = TOrderLedger::KeyFor(event);
    // Handed over (committed) before the worker writes the first byte.
    if (!FLedger->BeginCopies(key, copies, done)) {
        FRetryList.Printed();
        return false;
    }
    // done is also the index of the first copy still to send. With copies 3 and done 1, copies 1
    // and 2 are sent, and anyOut starts true, so if both fail the order is still not scheduled for
    // a full retry.
    FCopies = Copies{key, event, receipt, printer, copies, done, done > 0, false};
    PrintNextCopy();
    return true;
}

void TOrderPrinting::PrintNextCopy() {
    if (FCopies->copy >= FCopies->copies) {
        FinishCopies();
        return;
    }
    FWorker->Submit(TPrinterExchange::Print(FCopies->printer, FCopies->receipt), this,
                    [this](const TPrinterExchange::Result& r) { CopyPrinted(r); });
}

void TOrderPrinting::CopyPrinted(const TPrinterExchange::Result& r) {
    if (!FCopies)
        return;
    ISerialPrintPort* port = r.serial ? ISerialPrintPort::instance() : nullptr;
    if (port && !r.device.isEmpty())
        port->NoteDevice(r.device);
    if (r.ok) {
        FPrinterFailing = false;
        // A followed job that ended unprinted meanwhile brings the whole receipt back: the
        // copies going out now do not count it as out.
        if (!FCopies->again && FLedger->CopyOut(FCopies->key, FCopies->printer, FCopies->copies,
                                                FCopies->copy, r.job, FCopies->followed)) {
            FJobWatch.Watch(FCopies->printer, r.job, FCopies->event);
            FCopies->followed = true;
        }
        FCopies->anyOut = true;
    } else if (r.serial) {
        if (port)
            port->LineFailed(r.error);
        else
            TErrorManager::LogAndTrace(QStringLiteral("Print : ") + r.error);
        // The counters do not wait on the shop's answer: they are asked before the question.
        countersDue();
        if (!FEnding) {
            // Each answer OK prints the whole receipt again from a fresh open. The question
            // holds this printer's receipts only; events are still heard meanwhile.
            AskOkCancelLater(PrintRetryQuestion(r), this, [this](bool again) {
                if (!FCopies)
                    return;
                if (again && !FEnding) {
                    PrintNextCopy();
                    return;
                }
                countersDue();
                FCopyPause->start(IClock::instance()->timerInterval(kCopyPauseMs));
            });
            return;
        }
    } else {
        TErrorManager::LogAndTrace(QStringLiteral("Print : ") + r.error);
        printerFailed(PrinterConnectFailedMessage(r));
    }
    countersDue();
    FCopyPause->start(IClock::instance()->timerInterval(kCopyPauseMs));
}

void TOrderPrinting::printerFailed(const QString& text) {
    // The shop hears of a printer that failed once, until it prints again.
    if (std::exchange(FPrinterFailing, true))
        return;
    ShowNotice(text);
}

void TOrderPrinting::FinishCopies() {
    const Copies c = *std::exchange(FCopies, std::nullopt);
    if (c.again) {
        // Its followed job ended unprinted while the copies went out: printed again, in full.
        FLedger->Again(c.key, QStringLiteral("retry"));
        if (!FEnding)
            ScheduleRetry(c.event);
        FQueue.JobDone();
        return;
    }
    FLedger->EndCopies(c.key, c.anyOut, c.followed);
    if (c.anyOut) {
        // The printer and the service answer again: the next failure waits the short pause.
        FRetryList.Printed();
        WorkDone::Note(WorkDone::Kind::OrderPrinted);
    } else if (PrinterKind(c.printer) == TPrinterKind::Serial) {
        // A serial printer asked the shop already, who declined; a device or spooler printer
        // that failed gets the order again later, on the retry schedule.
        FLedger->Set(c.key, TOrderLedger::State::GivenUp, QStringLiteral("declined"));
    } else {
        ScheduleRetry(c.event);
    }
    FQueue.JobDone();
}

void TOrderPrinting::SpoolerJobEnded(const QJsonObject& event, bool completed,
                                     TPrinterState state) {
    FQueue.SpoolerJobEnded(state);
    if (completed) {
        FLedger->Set(TOrderLedger::KeyFor(event), TOrderLedger::State::Printed);
        return;
    }
    TDebugWindow::Add(kTrace + QStringLiteral("spooler job did not print: ") +
                      Member(event, "token"));
    printerFailed(PrinterConnectFailedMessage());
    const QString key = TOrderLedger::KeyFor(event);
    if (FCopies && FCopies->key == key) {
        // Its later copies are still on their way: the order comes back once they are out.
        FCopies->again = true;
        return;
    }
    // A reprint's record is its own: the original's stays.
    FLedger->Again(key, QStringLiteral("retry"));
    if (!FEnding)
        ScheduleRetry(event);
}

// The ledger entry lets a restart find the order; the retry list serves the current run.
void TOrderPrinting::ScheduleRetry(const QJsonObject& event) {
    TDebugWindow::Add(kTrace + QStringLiteral("tried again later"));
    FLedger->Set(TOrderLedger::KeyFor(event), TOrderLedger::State::Waiting,
                 QStringLiteral("retry"));
    FRetryList.Add(event, IClock::instance()->now());
}

bool TOrderPrinting::RetryDue(const QDateTime& now) {
    if (FEnding)
        return false;
    // Taken only after the FEnding check, so an ending program leaves the list as it is.
    const QList<QJsonObject> again = FRetryList.TakeDue(now);
    if (again.isEmpty())
        return false;
    TDebugWindow::Add(kTrace + QStringLiteral("trying failed orders again"));
    FQueue.append(again);
    return true;
}

void TOrderPrinting::ResumeUnfinished(const QDateTime& now) {
    if (std::exchange(FResumed, true))
        return;
    const TOrderLedger::ResumePlan plan = FLedger->Resume(now);
    // These orders already have a job with the spooler, so they are watched and not queued;
    // queueing them could print them twice.
    for (const TOrderLedger::Record& r : plan.watch)
        FJobWatch.Watch(r.queue, r.job, r.event);
    FQueue.append(plan.print);
    if (!plan.watch.isEmpty() || !plan.print.isEmpty())
        TErrorManager::LogAndTrace(QStringLiteral("Ledger : %1 unfinished order(s) resumed")
                                       .arg(plan.watch.size() + plan.print.size()));
    if (plan.stale.isEmpty())
        return;
    TErrorManager::Log(QStringLiteral("Ledger : not printed by itself, older than %1 hours: ")
                           .arg(TOrderLedger::kStaleHours) +
                       plan.stale.join(QStringLiteral(", ")));
    ShowNotice(QStringLiteral("출력하지 못한 지난 주문 %1건이 있습니다.").arg(plan.stale.size()));
}

QList<TWaitingOrder> TOrderPrinting::QueueMissed(const QList<TWaitingOrder>& listed,
                                                 const QDateTime& now, int minutes,
                                                 bool deliveryOnly) {
    const QList<TWaitingOrder> due =
        FLedger->Missed(listed, FLedger->CatchUpFrom(now, minutes), deliveryOnly);
    for (const TWaitingOrder& w : due) {
        TDebugWindow::Add(QStringLiteral("CatchUp : ") + w.token);
        // Token and status form the ledger key, so a catch-up meets the record of the same order
        // announced as ORDER before.
        QJsonObject event{{QStringLiteral("token"), w.token},
                          {QStringLiteral("status"), QStringLiteral("ORDER")},
                          {QStringLiteral("type"), QStringLiteral("catchup")},
                          {QStringLiteral("order_type"), w.orderType}};
        // Only a new record is queued; an order announced in the meantime is skipped here but
        // stays in the returned list.
        if (FLedger->Announce(&event))
            FQueue.append(event);
    }
    // Caught up to now: the next pass looks back to here.
    FLedger->SetLastOpen(now);
    return due;
}
