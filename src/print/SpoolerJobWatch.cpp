#include "print/SpoolerJobWatch.h"

#include "platform/IClock.h"
#include "platform/IPrinterSystem.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {
const QString kTrace = QStringLiteral("SpoolerJob : ");
}

TSpoolerJobWatch::TSpoolerJobWatch(QObject* parent) : QObject(parent) {
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, &TSpoolerJobWatch::AskSpooler);
}

void TSpoolerJobWatch::Watch(const QString& queue, int jobId, const QJsonObject& tag) {
    FJobs.append({queue, jobId, tag, 0});
    if (!FTimer->isActive())
        FTimer->start(IClock::instance()->timerInterval(kAskMs));
}

bool TSpoolerJobWatch::IsWatching(const QString& token, const QString& status) const {
    return std::any_of(FJobs.cbegin(), FJobs.cend(), [&](const Entry& e) {
        return e.tag.value(QLatin1String("token")).toString() == token &&
               e.tag.value(QLatin1String("status")).toString() == status;
    });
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
        if (job.kind == IPrinterSystem::Job::Unknown && ++e.unknown >= kGiveUpAsks) {
            const QString line =
                kTrace + QStringLiteral("no answer for job %1 on %2, taken as printed")
                             .arg(e.jobId)
                             .arg(e.queue);
            TDebugWindow::Add(line);
            TErrorManager::Log(line);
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
            TDebugWindow::Add(line);
            TErrorManager::Log(line);
        }
        emit jobEnded(e.tag, completed,
                      completed ? TPrinterState::Ready : StateFromReasons(job.reasons));
    }
}
