#include "ledger/OrderPrinting.h"

#include "api/JsonRead.h"
#include "api/WaitingOrders.h"
#include "ledger/OrderLedger.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "print/ISerialPrintPort.h"
#include "print/PrinterWorker.h"
#include "print/ReceiptPrint.h"
#include "shared/TPrintInfo.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <utility>

namespace {
const QString kTrace = QStringLiteral("SocketClientMsg : ");

// A member by the service's reading rules; a missing one ends the handling.
using JsonRead::Member;
} // namespace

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
}

void TOrderPrinting::SetWorker(TPrinterWorker* worker) {
    FWorker = worker;
    FQueue.SetWorker(worker);
    FJobWatch.SetWorker(worker);
}

void TOrderPrinting::SetEnding() {
    FEnding = true;
    FQueue.SetEnding();
}

void TOrderPrinting::countersDue() {
    if (CountersDue)
        CountersDue();
}

bool TOrderPrinting::PrintCopies(const QJsonObject& event, const QByteArray& receipt,
                                 const QString& printer, int copies, int done) {
    const QString key = TOrderLedger::KeyFor(event);
    // Handed over (committed) before the worker writes the first byte.
    if (!FLedger->BeginCopies(key, copies, done)) {
        FRetryList.Printed();
        return false;
    }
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
        if (FLedger->CopyOut(FCopies->key, FCopies->printer, FCopies->copies, FCopies->copy, r.job,
                             FCopies->followed)) {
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
        // Each answer OK prints the whole receipt again from a fresh open.
        if (!FEnding && AskOkCancel(PrintRetryQuestion(r))) {
            PrintNextCopy();
            return;
        }
    } else {
        TErrorManager::LogAndTrace(QStringLiteral("Print : ") + r.error);
        // The shop hears of a printer that failed; one notice on screen is enough for a run.
        ShowNotice(PrinterConnectFailedMessage(r));
    }
    countersDue();
    IClock::instance()->pause(100);
    if (!FCopies)
        return;
    ++FCopies->copy;
    PrintNextCopy();
}

void TOrderPrinting::FinishCopies() {
    const Copies c = *std::exchange(FCopies, std::nullopt);
    FLedger->EndCopies(c.key, c.anyOut, c.followed);
    if (c.anyOut) {
        // The printer and the service answer again: the next failure waits the short pause.
        FRetryList.Printed();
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
    // A reprint's record is its own: the original's stays.
    FLedger->Again(TOrderLedger::KeyFor(event), QStringLiteral("retry"));
    ShowNotice(PrinterConnectFailedMessage());
    if (!FEnding)
        ScheduleRetry(event);
}

void TOrderPrinting::ScheduleRetry(const QJsonObject& event) {
    TDebugWindow::Add(kTrace + QStringLiteral("tried again later"));
    FLedger->Set(TOrderLedger::KeyFor(event), TOrderLedger::State::Waiting,
                 QStringLiteral("retry"));
    FRetryList.Add(event, IClock::instance()->now());
}

bool TOrderPrinting::RetryDue(const QDateTime& now) {
    if (FEnding)
        return false;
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
        QJsonObject event{{QStringLiteral("token"), w.token},
                          {QStringLiteral("status"), QStringLiteral("ORDER")},
                          {QStringLiteral("type"), QStringLiteral("catchup")},
                          {QStringLiteral("order_type"), w.orderType}};
        if (FLedger->Announce(&event))
            FQueue.append(event);
    }
    // Caught up to now: the next pass looks back to here.
    FLedger->SetLastOpen(now);
    return due;
}
