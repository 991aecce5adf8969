#include "updater/TrialSupervisor.h"

#include "platform/RunningProgram.h"
#include "support/uDebugWin.h"
#include "update/ReleaseTrial.h"
#include "updater/TRelvane.h"

#include <QTimer>

namespace {
constexpr int kLookMs = 1000;
// A copy never seen running (it ended before a look) counts as ended after this many looks;
// one seen running, once it is gone for two.
constexpr int kUnseenLooks = 10;
constexpr int kGoneLooks = 2;
// Past the trial's 30 minutes of running, with room for the starts.
constexpr qint64 kWatchAtMostMs = 40 * 60 * 1000;
} // namespace

TrialSupervisor::TrialSupervisor(TRelvane* relvane, QObject* parent)
    : QObject(parent), FRelvane(relvane), timer(new QTimer(this)) {
    connect(timer, &QTimer::timeout, this, &TrialSupervisor::look);
}

void TrialSupervisor::Start() {
    const RelvanePlaces& p = FRelvane->places();
    if (!FRelvane->programWasStarted() ||
        !ReleaseTrial(p.dataFolder, p.programToStart).IsOnTrial()) {
        QMetaObject::invokeMethod(this, &TrialSupervisor::finished, Qt::QueuedConnection);
        return;
    }
    FLock = std::make_unique<QLockFile>(p.dataFolder + QStringLiteral("/trial-watch.lock"));
    FLock->setStaleLockTime(0);
    if (!FLock->tryLock(0)) {
        QMetaObject::invokeMethod(this, &TrialSupervisor::finished, Qt::QueuedConnection);
        return;
    }
    TDebugWindow::Add(QStringLiteral("Trial : watching ") + p.programToStart);
    FSince.start();
    timer->start(kLookMs);
}

void TrialSupervisor::end() {
    timer->stop();
    if (FLock)
        FLock->unlock();
    emit finished();
}

void TrialSupervisor::look() {
    const RelvanePlaces& p = FRelvane->places();
    ReleaseTrial trial(p.dataFolder, p.programToStart);
    if (!trial.IsOnTrial() || FSince.elapsed() > kWatchAtMostMs) {
        end();
        return;
    }
    if (!RunningProgram::Find(p.programToStart).isEmpty()) {
        FSeen = true;
        FMissing = 0;
        return;
    }
    if (++FMissing < (FSeen ? kGoneLooks : kUnseenLooks))
        return;
    FSeen = false;
    FMissing = 0;
    if (!trial.IsRunning()) {
        // It ended cleanly (or handed over to another Relvane): nothing to do here.
        end();
        return;
    }
    TDebugWindow::Add(QStringLiteral("Trial : ") + p.programToStart +
                      QStringLiteral(" ended without a clean end"));
    const bool rolledBack = FRelvane->SettleTrial();
    FRelvane->StartProgramAgain();
    if (rolledBack)
        end();
}
