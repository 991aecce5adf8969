#include "print/PrintQueue.h"

#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "print/IPrinterLink.h"
#include "print/ISerialPrintPort.h"
#include "print/PrinterKind.h"
#include "print/PrinterStatusQuery.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QTimer>

#include <utility>

namespace {
const QString kTrace = QStringLiteral("PrintQueue : ");

void trace(const QString& text) {
    TDebugWindow::Add(kTrace + text);
}
} // namespace

TPrintQueue::TPrintQueue(QObject* parent) : QObject(parent) {
    FHeldAsk = new QTimer(this);
    connect(FHeldAsk, &QTimer::timeout, this, &TPrintQueue::AskPrinter);
    FBackgroundAsk = new QTimer(this);
    connect(FBackgroundAsk, &QTimer::timeout, this, &TPrintQueue::AskPrinter);
}

void TPrintQueue::append(const QJsonObject& job) {
    FJobs.append(job);
    heldCountChanged();
}

void TPrintQueue::append(const QList<QJsonObject>& jobs) {
    FJobs.append(jobs);
    heldCountChanged();
}

QString TPrintQueue::heldText() const {
    return PrinterStateText(FPrinter) +
           QStringLiteral("\n주문 %1건이 출력을 기다립니다.").arg(FJobs.size());
}

void TPrintQueue::heldCountChanged() {
    // The box on screen says how many wait now, not how many waited when it opened.
    if (FState == State::Held && FReason == HoldReason::Printer)
        UpdateCountNotice(QStringLiteral("held"), heldText());
}

void TPrintQueue::SetPrinter(const QString& printerName) {
    FPrinterName = printerName;
    emit printerSet();
    // The line is opened anew: whether the printer answers is to be seen again.
    ++FEpoch;
    FAsking = false;
    FAnswerFresh = false;
    FSilent = false;
    FAnswered = false;
    FBackgroundAsk->stop();
    FAskDue = false;
    if (CanAskPrinterStatus(printerName)) {
        FBackgroundAsk->start(IClock::instance()->timerInterval(
            PrinterKind(printerName) == TPrinterKind::Spooler ? kSpoolerAskMs : kBackgroundAskMs));
        // Asked once the settings are in place, so the first order after them does not wait
        // for a printer that never answers; unless a receipt asked it first.
        FAskDue = true;
        QTimer::singleShot(0, this, [this] {
            if (FAskDue)
                AskPrinter();
        });
    }
    // Not asked yet: the next receipt asks.
    FPrinter = TPrinterState::Unknown;
    if (FState == State::Held && FReason == HoldReason::Printer) {
        // Another printer, or the same one set up anew, may well be ready: try at once.
        release();
        QTimer::singleShot(0, this, &TPrintQueue::Run);
    } else {
        if (FState == State::Printing && !FJobUnderway)
            QTimer::singleShot(0, this, &TPrintQueue::next);
        emit stateChanged();
    }
}

void TPrintQueue::SetEnding() {
    FEnding = true;
    FHeldAsk->stop();
    FBackgroundAsk->stop();
    if (FState != State::Printing || !FJobUnderway)
        hold(HoldReason::Ending);
}

void TPrintQueue::Run() {
    if (FState == State::Printing || FEnding || FJobs.isEmpty())
        return;
    if (FState == State::Held && FReason == HoldReason::Printer)
        return;
    FState = State::Printing;
    FReason = HoldReason::None;
    next();
}

void TPrintQueue::JobDone() {
    if (!std::exchange(FJobUnderway, false) || FState != State::Printing)
        return;
    next();
}

void TPrintQueue::next() {
    if (FState != State::Printing || FJobUnderway || FAsking)
        return;
    while (!FJobs.isEmpty() && !FEnding) {
        if (!std::exchange(FAnswerFresh, false) && askDue()) {
            // The answer goes on in answered().
            ask();
            return;
        }
        const QJsonObject job = FJobs.takeFirst();
        try {
            if (PrintJob && PrintJob(job)) {
                FJobUnderway = true;
                return;
            }
        } catch (...) {
            // Reported when raised; the next receipt still prints.
        }
    }
    if (FEnding) {
        hold(HoldReason::Ending);
        return;
    }
    FState = State::Idle;
    emit stateChanged();
}

bool TPrintQueue::askDue() const {
    if (!FWorker || !CanAskPrinterStatus(FPrinterName))
        return false;
    // A printer that never answered on this line costs no time per order.
    return !(FSilent && FSilentGeneration == PrinterLineGeneration(FPrinterName));
}

void TPrintQueue::ask() {
    if (FAsking || !FWorker)
        return;
    FAsking = true;
    FAskDue = false;
    const quint64 epoch = FEpoch;
    FWorker->Submit(TPrinterExchange::Status(FPrinterName), this,
                    [this, epoch](const TPrinterExchange::Result& r) { answered(r, epoch); });
}

void TPrintQueue::answered(const TPrinterExchange::Result& result, quint64 epoch) {
    if (epoch != FEpoch)
        return;
    FAsking = false;
    if (result.serial && !result.device.isEmpty())
        if (ISerialPrintPort* port = ISerialPrintPort::instance())
            port->NoteDevice(result.device);
    TPrinterState state = result.state;
    const quint64 generation = PrinterLineGeneration(FPrinterName);
    if (result.busy) {
        // Not asked: neither an answer nor a silence.
    } else if (state != TPrinterState::Unknown) {
        FAnswered = true;
        FAnsweredGeneration = generation;
        FSilent = false;
    } else if (FAnswered && FAnsweredGeneration == generation) {
        // It answered on this line and has gone quiet: switched off, most likely. A receipt
        // written now would go nowhere.
        state = TPrinterState::NoAnswer;
    } else if (!FSilent || FSilentGeneration != generation) {
        trace(QStringLiteral("status unknown, printing without it"));
        FSilent = true;
        FSilentGeneration = generation;
    }
    if (FEnding)
        return;
    if (FState == State::Printing) {
        setPrinterState(state);
        if (FJobUnderway)
            return;
        if (HoldsReceipts(state)) {
            hold(HoldReason::Printer);
            return;
        }
        FAnswerFresh = true;
        next();
        return;
    }
    if (FState == State::Held && FReason == HoldReason::Printer) {
        // A held printer that stops answering keeps its receipts and what it said last.
        if (state == TPrinterState::Unknown ||
            (state == TPrinterState::NoAnswer && HoldsReceipts(FPrinter)))
            return;
        setPrinterState(state);
        if (HoldsReceipts(state))
            return;
        trace(QStringLiteral("printer ready, %1 held receipt(s) print").arg(FJobs.size()));
        release();
        Run();
        return;
    }
    // In the background a silence shows at the next receipt, not before.
    if (state != TPrinterState::NoAnswer)
        setPrinterState(state);
}

void TPrintQueue::setPrinterState(TPrinterState state) {
    const bool changed = state != FPrinter;
    if (changed)
        trace(QStringLiteral("printer ") + PrinterStateName(state));
    FPrinter = state;
    if (changed && FState != State::Printing)
        emit stateChanged();
}

void TPrintQueue::AskPrinter() {
    if (FEnding || FState == State::Printing || !CanAskPrinterStatus(FPrinterName))
        return;
    ask();
}

void TPrintQueue::SpoolerJobEnded(TPrinterState state) {
    setPrinterState(state);
    emit stateChanged();
}

void TPrintQueue::hold(HoldReason reason) {
    const bool newHold = FState != State::Held || FReason != reason;
    FState = State::Held;
    FReason = reason;
    if (reason == HoldReason::Printer) {
        FHeldAsk->start(IClock::instance()->timerInterval(kHeldAskMs));
        if (newHold) {
            const QString text = PrinterStateText(FPrinter);
            trace(QStringLiteral("held: ") + text);
            TErrorManager::Log(kTrace + QStringLiteral("held: ") + PrinterStateName(FPrinter));
            ShowCountNotice(QStringLiteral("held"), heldText());
        }
    }
    emit stateChanged();
}

void TPrintQueue::release() {
    FHeldAsk->stop();
    FState = State::Idle;
    FReason = HoldReason::None;
    emit stateChanged();
}

QString TPrintQueue::StateLine() const {
    return PrinterStateText(FPrinter);
}

bool TPrintQueue::StateLineIsAlarm() const {
    return HoldsReceipts(FPrinter);
}
