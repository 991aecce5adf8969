#pragma once

#include "api/IOrderSource.h"
#include "ledger/RetryList.h"
#include "print/PrintQueue.h"
#include "print/PrinterExchange.h"
#include "print/SpoolerJobWatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TOrderLedger;
class IPrinterLink;
struct TPrintInfo;
struct TShop;
struct TWaitingOrder;

// An order's life from its event to the paper: the announcement, the print queue, the fetch and
// its retries, each receipt's copies, the spooler jobs followed until they end and the events
// waiting for a retry. Every step is committed in the ledger before it takes effect, so a
// restart resumes where it stood. Nothing here waits in a nested event loop: the fetch, the
// pauses, the printer and the shop's answers all come back as signals or timers. The owner
// feeds it events and shows the sounds and counters.
class TOrderPrinting : public QObject {
    Q_OBJECT
public:
    // The ledger is the owner's and may be opened (or replaced) after this is made.
    explicit TOrderPrinting(const std::unique_ptr<TOrderLedger>& ledger, QObject* parent = nullptr);

    static constexpr int kFetchAttempts = 5;
    static constexpr int kFetchPauseMs = 1000;
    static constexpr int kCopyPauseMs = 100;

    // Before a wait the shop can see (a question, a pause), the counters due go out first.
    std::function<void()> CountersDue;
    // The shop signed in and its print settings, read when an order is fetched.
    std::function<TShop()> Shop;
    std::function<TPrintInfo()> PrintSettings;

    // The print settings' filters: whether the event's receipt prints (a reprint always does).
    static bool Wanted(const QJsonObject& event, const TPrintInfo& info);

    void SetWorker(IPrinterLink* worker);
    // Where orders are fetched from.
    void SetSource(IOrderSource* source) { FSource = source; }
    // An event whose receipt is to print: announced in the ledger and queued; false when its
    // record exists already (nothing prints again).
    bool Take(const QJsonObject& event);
    // Prints what waits unless something holds it.
    void Run();
    // An order is fetched now (or again).
    bool Fetching() const { return FFetch.has_value(); }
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

signals:
    // A fetch went out: the counters due get a wait of their own.
    void fetchStarted();

private:
    struct Fetch {
        QString key;
        QJsonObject event;
        // Copies out before a restart.
        int done = 0;
        int failures = 0;
        // The ledger's steps asked before this order's own.
        quint64 before = 0;
    };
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
        // The followed job ended unprinted while later copies went out.
        bool again = false;
    };

    // The queue's job: the event's order fetched and printed; true while that goes on.
    bool StartJob(const QJsonObject& event);
    void FetchAttempt();
    void Fetched(const IOrderSource::Answer& answer);
    // The fetched order laid out and its copies printed.
    void PrintFetched(const TOrderInfo& order);
    // The fetch failed for good (or was never to be): the next receipt follows.
    void EndFetch();
    void PrintNextCopy();
    void CopyPrinted(const TPrinterExchange::Result& result);
    void FinishCopies();
    // A watched spooler job ended: one that did not print is tried again later.
    void SpoolerJobEnded(const QJsonObject& event, bool completed, TPrinterState state);
    void countersDue();
    // The printer failed: one box while the failure lasts.
    void printerFailed(const QString& text);

    const std::unique_ptr<TOrderLedger>& FLedger;
    IPrinterLink* FWorker = nullptr;
    TPrintQueue FQueue;
    TSpoolerJobWatch FJobWatch;
    TRetryList FRetryList;
    std::optional<Fetch> FFetch;
    std::optional<Copies> FCopies;
    IOrderSource* FSource = nullptr;
    // The next fetch attempt, and the pause after each copy.
    QTimer* FFetchPause = nullptr;
    QTimer* FCopyPause = nullptr;
    // Orders whose failure box was shown: later retry rounds open none.
    QSet<QString> FFailureShown;
    // The printer failed and has not printed since: its box is on screen or was seen.
    bool FPrinterFailing = false;
    bool FEnding = false;
    bool FResumed = false;
};
