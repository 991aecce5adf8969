#pragma once

#include "platform/IPrinterSystem.h"
#include "print/PrinterStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;
class IPrinterLink;

// Spooler jobs followed until the spooler says they are done. A job that ends aborted,
// cancelled or stopped is reported with the state its queue gives (paper, cover, offline, else
// an error); a stopped one is cancelled first, so it never prints by itself later as well. The
// spooler is asked through the printer worker, one job after another.
class TSpoolerJobWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kAskMs = 1000;
    // A spooler that cannot tell for this long: the job is taken as printed (logged). Counted
    // on the clock, not in asks: an ask that waits on an unreachable spooler takes seconds.
    static constexpr int kGiveUpMs = 5 * 60 * 1000;

    explicit TSpoolerJobWatch(QObject* parent = nullptr);
    void SetWorker(IPrinterLink* worker) { FWorker = worker; }

    // Follows the job; tag comes back with its end.
    void Watch(const QString& queue, int jobId, const QJsonObject& tag);
    int Watching() const { return int(FJobs.size()); }
    // Asks the spooler for every job followed (one pass at a time; the answers come later).
    void AskSpooler();
    bool Asking() const { return FAsking; }

    // The state the queue's printer-state-reasons name, Error when none of them is known.
    static TPrinterState StateFromReasons(const QStringList& reasons);

signals:
    void jobEnded(const QJsonObject& tag, bool completed, TPrinterState state);

private:
    struct Entry {
        QString queue;
        int jobId = 0;
        QJsonObject tag;
        // Since when the spooler could not tell; null while it can.
        QDateTime unknownSince;
    };
    // Asks for the next job of this pass from index on, or ends the pass.
    void askFrom(qsizetype index);
    void answered(const QString& queue, int jobId, IPrinterSystem::Job job);
    void endPass();

    QList<Entry> FJobs;
    QTimer* FTimer = nullptr;
    IPrinterLink* FWorker = nullptr;
    bool FAsking = false;
    // This pass: the queues with a job still waiting, and the jobs that ended.
    QSet<QString> FWaiting;
    QList<std::pair<Entry, IPrinterSystem::Job>> FEnded;
};
