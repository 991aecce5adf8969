#pragma once

#include "platform/IRawPrinter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The print spooler: the installed queues with their devices, and raw jobs on a queue.
class IPrinterSystem {
public:
    struct Queue {
        QString name;
        // The queue's device URI ("usb://…", "serial:/dev/ttyS0…"); empty when not known.
        QString deviceUri;
    };

    // Where a job stands. Ended means aborted, cancelled or stopped: it will not print by itself.
    struct Job {
        enum Kind { Unknown, Waiting, Completed, Ended };
        Kind kind = Unknown;
        // The queue's printer-state-reasons ("media-empty-error", "cover-open", ...).
        QStringList reasons;
    };

    // Whether a queue prints now. Paused: stopped (cupsdisable), not accepting jobs
    // (cupsreject), or its spooler not reachable; the jobs it is given wait.
    struct QueueState {
        enum Kind { Unknown, Ready, Paused, Missing };
        Kind kind = Unknown;
        // The queue's printer-state-reasons, and the spooler's message when it gave one.
        QStringList reasons;
        QString message;
    };

    // Every call is bounded by its time limit in ms, whatever the server does; an open printer's
    // later steps share the limit given to OpenPrinter.
    static constexpr int kDefaultTimeoutMs = 15000;

    virtual ~IPrinterSystem() = default;
    // In the order the spooler lists them; empty when the spooler cannot be reached.
    virtual QList<Queue> Queues(int timeoutMs = kDefaultTimeoutMs) = 0;
    // The named queue, or nullptr when it does not exist or the spooler cannot be reached.
    virtual std::unique_ptr<IRawPrinter> OpenPrinter(const QString& name,
                                                     int timeoutMs = kDefaultTimeoutMs) = 0;
    // The job's state, Unknown when the spooler cannot be reached or does not know it.
    virtual Job JobState(const QString& queue, int jobId, int timeoutMs = kDefaultTimeoutMs) = 0;
    // Cancels the job, so a stopped one never prints once its queue starts again.
    virtual bool CancelJob(const QString& queue, int jobId, int timeoutMs = kDefaultTimeoutMs) = 0;
    // The queue's state; Unknown where the spooler cannot tell it.
    virtual QueueState StateOf(const QString& /*queue*/, int /*timeoutMs*/ = kDefaultTimeoutMs) {
        return {};
    }

    // The installed spooler; CUPS when none is set.
    static IPrinterSystem* instance();
    static void setInstance(IPrinterSystem* system);
};
