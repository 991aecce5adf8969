#pragma once

#include "ledger/RetryList.h"
#include "print/PrintQueue.h"
#include "print/PrinterExchange.h"
#include "print/SpoolerJobWatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TOrderLedger;
class TPrinterWorker;
struct TPrintInfo;
struct TWaitingOrder;

// The receipts on their way from the ledger to the paper: the print queue, each receipt's
// copies, the spooler jobs followed until they end and the events waiting for a retry. Every
// step is committed in the ledger before it takes effect, so a restart resumes where it stood.
// The owner fetches the orders (the queue's PrintJob) and shows what this reports.
class TOrderPrinting : public QObject {
    Q_OBJECT
public:
    // The ledger is the owner's and may be opened (or replaced) after this is made.
    explicit TOrderPrinting(const std::unique_ptr<TOrderLedger>& ledger, QObject* parent = nullptr);

    // Before a wait the shop can see (a question, a pause), the counters due go out first.
    std::function<void()> CountersDue;

    // The print settings' filters: whether the event's receipt prints (a reprint always does).
    static bool Wanted(const QJsonObject& event, const TPrintInfo& info);

    void SetWorker(TPrinterWorker* worker);
    TPrintQueue& Queue() { return FQueue; }
    const TPrintQueue& Queue() const { return FQueue; }
    // The program is ending: nothing is printed, retried or reported from here on.
    void SetEnding();

    // Prints the copies of a fetched receipt not out yet, one exchange with the printer after
    // another; done copies went out before a restart. False when nothing was to print; true
    // while they go on after the call (the queue hears of their end).
    bool PrintCopies(const QJsonObject& event, const QByteArray& receipt, const QString& printer,
                     int copies, int done);
    // A receipt's copies are on their way to the printer.
    bool Printing() const { return FCopies.has_value(); }

    // Keeps an event whose fetch or print failed for a later try.
    void ScheduleRetry(const QJsonObject& event);
    // The failed events whose pause is over go back in the queue; false when none did.
    bool RetryDue(const QDateTime& now);
    // What a crash, an exit or a power cut left unfinished goes back in the queue or under
    // watch; the stale ones are logged and the shop told. Once per run.
    void ResumeUnfinished(const QDateTime& now);
    // The listed orders the ledger does not hold, paid since the catch-up window's start (now
    // on the service's clock), announced and queued; the next pass looks back to now.
    QList<TWaitingOrder> QueueMissed(const QList<TWaitingOrder>& listed, const QDateTime& now,
                                     int minutes, bool deliveryOnly);

private:
    struct Copies {
        QString key;
        QJsonObject event;
        QByteArray receipt;
        QString printer;
        int copies = 0;
        // The copy on its way now, from 0.
        int copy = 0;
        bool anyOut = false;
        bool followed = false;
    };

    void PrintNextCopy();
    void CopyPrinted(const TPrinterExchange::Result& result);
    void FinishCopies();
    // A watched spooler job ended: one that did not print is tried again later.
    void SpoolerJobEnded(const QJsonObject& event, bool completed, TPrinterState state);
    void countersDue();

    const std::unique_ptr<TOrderLedger>& FLedger;
    TPrinterWorker* FWorker = nullptr;
    TPrintQueue FQueue;
    TSpoolerJobWatch FJobWatch;
    TRetryList FRetryList;
    std::optional<Copies> FCopies;
    bool FEnding = false;
    bool FResumed = false;
};
