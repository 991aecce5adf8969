/*
 * Follows spooler jobs by polling: a timer starts a pass, and the pass asks the worker about one
 * job at a time, each answer leading to the next question. FAsking keeps passes from overlapping,
 * FWaiting holds the queues to skip and FEnded collects finished jobs. Ends are signalled once the
 * pass is over, and a pass that leaves no jobs stops the timer.
 */
#include "print/SpoolerJobWatch.h"

#include "platform/IClock.h"
#include "platform/IPrinterSystem.h"
#include "print/IPrinterLink.h"
#include "support/ErrorManager.h"

#include <QSet>
#include <QTimer>

#include <utility>

namespace {
const QString kTrace = QStringLiteral("SpoolerJob : ");
}

TSpoolerJobWatch::TSpoolerJobWatch(QObject* parent) : QObject(parent) {
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, &TSpoolerJobWatch::AskSpooler);
}

void TSpoolerJobWatch::Watch(const QString& queue, int jobId, const QJsonObject& tag) {
    FJobs.append({queue, jobId, tag, {}});
    if (!FTimer->isActive())
        FTimer->start(IClock::instance()->timerInterval(kAskMs));
}

// The first known reason in the list decides: cover-open before media-empty gives CoverOpen.
// Matching by prefix also accepts a severity suffix, as in media-empty-error.
TPrinterState TSpoolerJobWatch::StateFromReasons(const QStringList& reasons) {
    for (const QString& r : reasons) {
        if (r.startsWith(QLatin1String("media-empty")) ||
            r.startsWith(QLatin1String("media-needed")))
            return TPrinterState::PaperEnd;
        if (r.startsWith(QLatin1String("cover-open")) || r.startsWith(QLatin1String("door-open")))
            return TPrinterState::CoverOpen;
        if (r.startsWith(QLatin1String("offline")))
            return TPrinterState::Offline;
    }
    return TPrinterState::Error;
}

void TSpoolerJobWatch::AskSpooler() {
    if (FAsking || !FWorker)
        return;
    FAsking = true;
    FWaiting.clear();
    FEnded.clear();
    askFrom(0);
}

void TSpoolerJobWatch::askFrom(qsizetype index) {
    // A queue prints its jobs in order: behind one still waiting, the later ones wait too, and
    // asking each of them would cost a request per held receipt every second.
    for (; index < FJobs.size(); ++index) {
        const Entry& e = FJobs[index];
        if (FWaiting.contains(e.queue))
            continue;
        // Copied because the list may change before the answer arrives; the answer finds its job
        // again by queue and id, not by index.
        const QString queue = e.queue;
        const int jobId = e.jobId;
        FWorker->Submit(TPrinterExchange::JobState(queue, jobId), this,
                        [this, queue, jobId](const TPrinterExchange::Result& r) {
                            answered(queue, jobId, r.jobState);
                        });
        return;
    }
    endPass();
}

void TSpoolerJobWatch::answered(const QString& queue, int jobId, IPrinterSystem::Job job) {
    qsizetype i = 0;
    while (i < FJobs.size() && (FJobs[i].queue != queue || FJobs[i].jobId != jobId))
        ++i;
    if (i == FJobs.size()) {
        askFrom(i);
        return;
    }
    Entry& e = FJobs[i];
    // With jobs 1 and 2 on queue A and job 3 on queue B, a waiting job 1 makes the pass skip 2 and
    // go on to 3.
    if (job.kind == IPrinterSystem::Job::Waiting)
        FWaiting.insert(e.queue);
    const QDateTime now = IClock::instance()->now();
    // An answer other than Unknown resets the count; the first Unknown only sets its start. If
    // that was at 10:00:00 and only Unknown followed, an answer at 10:05:00 measures 300000 ms and
    // the job is given up.
    if (job.kind != IPrinterSystem::Job::Unknown)
        e.unknownSince = QDateTime();
    else if (e.unknownSince.isNull())
        e.unknownSince = now;
    if (job.kind == IPrinterSystem::Job::Unknown && e.unknownSince.msecsTo(now) >= kGiveUpMs) {
        const QString line = kTrace + QStringLiteral("no answer for job %1 on %2, taken as printed")
                                          .arg(e.jobId)
                                          .arg(e.queue);
        TErrorManager::LogAndTrace(line);
        job.kind = IPrinterSystem::Job::Completed;
    }
    if (job.kind == IPrinterSystem::Job::Completed || job.kind == IPrinterSystem::Job::Ended) {
        // Copied before removeAt, which invalidates e. The next job then moves to index i, so the
        // pass goes on from i rather than i + 1.
        FEnded.append({e, job});
        FJobs.removeAt(i);
        askFrom(i);
        return;
    }
    askFrom(i + 1);
}

void TSpoolerJobWatch::endPass() {
    FAsking = false;
    // Stopping before the signals lets a handler that calls Watch start the timer again.
    if (FJobs.isEmpty())
        FTimer->stop();
    // Each end is reported after the list is settled: a handler may add jobs of its own.
    const QList<std::pair<Entry, IPrinterSystem::Job>> ended = std::exchange(FEnded, {});
    for (const auto& [e, job] : ended) {
        const bool completed = job.kind == IPrinterSystem::Job::Completed;
        if (!completed) {
            // A stopped job would print once its queue starts again, besides the retry.
            FWorker->Submit(TPrinterExchange::CancelJob(e.queue, e.jobId));
            const QString line = kTrace + QStringLiteral("job %1 on %2 did not print (%3)")
                                              .arg(e.jobId)
                                              .arg(e.queue, job.reasons.join(QLatin1Char(',')));
            TErrorManager::LogAndTrace(line);
        }
        emit jobEnded(e.tag, completed,
                      completed ? TPrinterState::Ready : StateFromReasons(job.reasons));
    }
}
