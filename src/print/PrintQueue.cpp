#include "print/PrintQueue.h"

#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "print/PrinterStatusQuery.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QTimer>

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
    FQuestionPoll = new QTimer(this);
    FQuestionPoll->setSingleShot(true);
    FQuestionPoll->setInterval(kQuestionPollMs);
    connect(FQuestionPoll, &QTimer::timeout, this, &TPrintQueue::Run);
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
    FSilent = false;
    FBackgroundAsk->stop();
    FAskDue = false;
    if (CanAskPrinterStatus(printerName)) {
        FBackgroundAsk->start(IClock::instance()->timerInterval(kBackgroundAskMs));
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
        emit stateChanged();
    }
}

void TPrintQueue::SetEnding() {
    FEnding = true;
    FHeldAsk->stop();
    FBackgroundAsk->stop();
    if (FState != State::Printing)
        hold(HoldReason::Ending);
}

void TPrintQueue::Run() {
    if (FState == State::Printing || FEnding || FJobs.isEmpty())
        return;
    if (FState == State::Held && FReason == HoldReason::Printer)
        return;
    FState = State::Printing;
    FReason = HoldReason::None;
    while (!FJobs.isEmpty() && !FEnding) {
        if (IMessageBox::QuestionsOpen() > 0) {
            // A question from elsewhere is on screen: print once it is answered.
            hold(HoldReason::Question);
            FQuestionPoll->start();
            return;
        }
        if (!printerReady()) {
            hold(HoldReason::Printer);
            return;
        }
        const QJsonObject job = FJobs.takeFirst();
        try {
            if (PrintJob)
                PrintJob(job);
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

bool TPrintQueue::printerReady() {
    if (!CanAskPrinterStatus(FPrinterName))
        return true;
    // A printer that never answers costs no time per order.
    if (FSilent && FSilentGeneration == PrinterLineGeneration(FPrinterName))
        return true;
    FAskDue = false;
    const TPrinterState state = AskPrinterStatus(FPrinterName, kStatusTimeoutMs);
    setPrinterState(state);
    return !HoldsReceipts(state);
}

void TPrintQueue::setPrinterState(TPrinterState state) {
    if (state == TPrinterState::Unknown && CanAskPrinterStatus(FPrinterName)) {
        if (!FSilent)
            trace(QStringLiteral("status unknown, printing without it"));
        FSilent = true;
        FSilentGeneration = PrinterLineGeneration(FPrinterName);
    } else if (state != TPrinterState::Unknown) {
        FSilent = false;
    }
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
    FAskDue = false;
    const TPrinterState state = AskPrinterStatus(FPrinterName, kStatusTimeoutMs);
    if (FState == State::Held && FReason == HoldReason::Printer) {
        // A held printer that stops answering keeps its receipts: nothing is lost that way.
        if (state == TPrinterState::Unknown)
            return;
        setPrinterState(state);
        if (HoldsReceipts(state))
            return;
        trace(QStringLiteral("printer ready, %1 held receipt(s) print").arg(FJobs.size()));
        release();
        Run();
        return;
    }
    setPrinterState(state);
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
