#pragma once

#include "print/PrinterExchange.h"
#include "print/PrinterStatus.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class IPrinterLink;

// The receipts waiting to print, one at a time in arrival order, and what holds them. Run takes
// the next event, asks the printer when that is due (through the printer worker: the answer
// comes back later) and hands the event to PrintJob; it never runs inside itself. A printer
// that reports paper end, an open cover, offline or an error holds this receipt and every later
// one, asked again every 2 s, until it is ready. So does a printer that answered on its line and
// then stops answering ("프린터 응답 없음"). A printer that never answered since its line was
// opened prints as it always did and is asked again only when its line is opened anew, its
// settings change (asked then at once), or once a minute in the background.
class TPrintQueue : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Printing, Held };
    enum class HoldReason { None, Question, Printer, Ending };

    static constexpr int kStatusTimeoutMs = TPrinterExchange::kStatusTimeoutMs;
    static constexpr int kHeldAskMs = 2000;
    static constexpr int kBackgroundAskMs = 60000;

    explicit TPrintQueue(QObject* parent = nullptr);

    // Fetches and prints the receipt of one event; set by the owner. True when the print goes
    // on after the call (the owner calls JobDone at its end), false when it ended in it.
    std::function<bool(const QJsonObject&)> PrintJob;
    // The exchanges with the printer go through this worker; set by the owner before Run.
    void SetWorker(IPrinterLink* worker) { FWorker = worker; }
    // The receipt PrintJob went on with has ended: the next one follows.
    void JobDone();

    void append(const QJsonObject& job);
    void append(const QList<QJsonObject>& jobs);
    bool isEmpty() const { return FJobs.isEmpty(); }
    // The events waiting, oldest first.
    const QList<QJsonObject>& jobs() const { return FJobs; }

    // The shop's printer, at sign-in and whenever the settings were saved: asked afresh.
    void SetPrinter(const QString& printerName);
    // The program is ending: nothing more prints.
    void SetEnding();
    // Prints what waits unless something holds it.
    void Run();
    // Asks the printer now: while held to release the receipts, otherwise in the background.
    void AskPrinter();
    // A spooler job ended: the state its queue reported, Ready when it completed.
    void SpoolerJobEnded(TPrinterState state);

    State state() const { return FState; }
    HoldReason holdReason() const { return FReason; }
    // A question of the printer waits for its answer.
    bool Asking() const { return FAsking; }
    TPrinterState printerState() const { return FPrinter; }
    // The line under the widget's count, and whether it is an alarm (red) or a warning (amber).
    QString StateLine() const;
    bool StateLineIsAlarm() const;

signals:
    void stateChanged();
    // The printer was set (at sign-in, or the settings saved): its past failures are told anew.
    void printerSet();

private:
    // Prints what waits, one after another, until a receipt goes on after PrintJob, the
    // printer is to be asked first, or something holds them.
    void next();
    // The next receipt asks the printer first.
    bool askDue() const;
    void ask();
    void answered(const TPrinterExchange::Result& result, quint64 epoch);
    void setPrinterState(TPrinterState state);
    void hold(HoldReason reason);
    void release();
    QString heldText() const;
    void heldCountChanged();

    QList<QJsonObject> FJobs;
    State FState = State::Idle;
    HoldReason FReason = HoldReason::None;
    TPrinterState FPrinter = TPrinterState::Unknown;
    QString FPrinterName;
    IPrinterLink* FWorker = nullptr;
    // The printer was asked and did not answer, on this line generation, and never answered.
    bool FSilent = false;
    quint64 FSilentGeneration = 0;
    // The printer answered on this line generation: from here on its silence holds receipts.
    bool FAnswered = false;
    quint64 FAnsweredGeneration = 0;
    bool FAsking = false;
    // The printer answered ready for the next receipt: it goes out without another question.
    bool FAnswerFresh = false;
    // A receipt went on after PrintJob.
    bool FJobUnderway = false;
    // Counts the printers set: an answer of an earlier one means nothing.
    quint64 FEpoch = 0;
    bool FEnding = false;
    // The printer is to be asked soon after its settings were set.
    bool FAskDue = false;
    QTimer* FHeldAsk = nullptr;
    QTimer* FBackgroundAsk = nullptr;
};
