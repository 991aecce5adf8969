#pragma once

#include "print/PrinterStatus.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// The receipts waiting to print, one at a time in arrival order, and what holds them. Its one
// worker (Run) takes the next event, asks the printer when that is due and hands the event to
// PrintJob; it never runs inside itself. A printer that reports paper end, an open cover,
// offline or an error holds this receipt and every later one, asked again every 2 s, until it
// is ready; a printer that never answers prints as it always did and is asked again only when
// its line is opened anew, its settings change (asked then at once), or once a minute in the
// background.
class TPrintQueue : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Printing, Held };
    enum class HoldReason { None, Question, Printer, Ending };

    static constexpr int kStatusTimeoutMs = 300;
    static constexpr int kHeldAskMs = 2000;
    static constexpr int kBackgroundAskMs = 60000;
    // While a question waits, how often the held receipts look whether it was answered.
    static constexpr int kQuestionPollMs = 200;

    explicit TPrintQueue(QObject* parent = nullptr);

    // Fetches and prints the receipt of one event; set by the owner.
    std::function<void(const QJsonObject&)> PrintJob;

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
    TPrinterState printerState() const { return FPrinter; }
    // The line under the widget's count, and whether it is an alarm (red) or a warning (amber).
    QString StateLine() const;
    bool StateLineIsAlarm() const;

signals:
    void stateChanged();

private:
    // True when the next receipt may go out; asks the printer first when that is due.
    bool printerReady();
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
    // The printer was asked and did not answer, on this line generation.
    bool FSilent = false;
    quint64 FSilentGeneration = 0;
    bool FEnding = false;
    // The printer is to be asked soon after its settings were set.
    bool FAskDue = false;
    QTimer* FHeldAsk = nullptr;
    // One look at a time, however many receipts arrive while the question waits.
    QTimer* FQuestionPoll = nullptr;
    QTimer* FBackgroundAsk = nullptr;
};
