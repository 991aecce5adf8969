#include "print/SpoolerJobWatch.h"

#include "platform/IClock.h"
#include "platform/IPrinterSystem.h"
#include "support/ErrorManager.h"

#include <QSet>
#include <QTimer>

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
    // Each end is reported after the list is settled: a handler may add jobs of its own.
    QList<std::pair<Entry, IPrinterSystem::Job>> ended;
    // A queue prints its jobs in order: behind one still waiting, the later ones wait too, and
    // asking each of them would cost the UI thread a request per held receipt every second.
    QSet<QString> waiting;
    for (qsizetype i = 0; i < FJobs.size();) {
        Entry& e = FJobs[i];
        if (waiting.contains(e.queue)) {
            ++i;
            continue;
        }
        IPrinterSystem::Job job = IPrinterSystem::instance()->JobState(e.queue, e.jobId);
        if (job.kind == IPrinterSystem::Job::Waiting)
            waiting.insert(e.queue);
        const QDateTime now = IClock::instance()->now();
        if (job.kind != IPrinterSystem::Job::Unknown)
            e.unknownSince = QDateTime();
        else if (e.unknownSince.isNull())
            e.unknownSince = now;
        if (job.kind == IPrinterSystem::Job::Unknown && e.unknownSince.msecsTo(now) >= kGiveUpMs) {
            const QString line =
                kTrace + QStringLiteral("no answer for job %1 on %2, taken as printed")
                             .arg(e.jobId)
                             .arg(e.queue);
            TErrorManager::LogAndTrace(line);
            job.kind = IPrinterSystem::Job::Completed;
        }
        if (job.kind == IPrinterSystem::Job::Completed || job.kind == IPrinterSystem::Job::Ended) {
            ended.append({e, job});
            FJobs.removeAt(i);
            continue;
        }
        ++i;
    }
    if (FJobs.isEmpty())
        FTimer->stop();
    for (const auto& [e, job] : ended) {
        const bool completed = job.kind == IPrinterSystem::Job::Completed;
        if (!completed) {
            // A stopped job would print once its queue starts again, besides the retry.
            IPrinterSystem::instance()->CancelJob(e.queue, e.jobId);
            const QString line = kTrace + QStringLiteral("job %1 on %2 did not print (%3)")
                                              .arg(e.jobId)
                                              .arg(e.queue, job.reasons.join(QLatin1Char(',')));
            TErrorManager::LogAndTrace(line);
        }
        emit jobEnded(e.tag, completed,
                      completed ? TPrinterState::Ready : StateFromReasons(job.reasons));
    }
}
