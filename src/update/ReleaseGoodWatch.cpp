#include "update/ReleaseGoodWatch.h"

#include "platform/IClock.h"
#include "update/ReleaseTrial.h"

#include <QTimer>

namespace {
constexpr int kLookMs = 1000;
// The time run is written this often, so a crash loses little of it.
constexpr qint64 kWriteEveryMs = 30 * 1000;
} // namespace

ReleaseGoodWatch::ReleaseGoodWatch(const QString& dataFolder, const QString& programFile,
                                   Probe probe, QObject* parent)
    : QObject(parent), FDataFolder(dataFolder), FProgramFile(programFile), FProbe(std::move(probe)),
      timer(new QTimer(this)), FLast(IClock::instance()->now()) {
    ReleaseTrial trial(FDataFolder, FProgramFile);
    if (!trial.IsOnTrial())
        return;
    const bool failed = trial.ProgramStarted();
    FRunSecs = trial.RunSecs();
    if (failed) {
        // Started from the menu after its trial had failed: Relvane puts the kept set back.
        QMetaObject::invokeMethod(this, &ReleaseGoodWatch::runOut, Qt::QueuedConnection);
        return;
    }
    WorkDone::SetListener([this](WorkDone::Kind kind) { Note(kind); });
    connect(timer, &QTimer::timeout, this, &ReleaseGoodWatch::look);
    timer->start(IClock::instance()->timerInterval(kLookMs));
}

ReleaseGoodWatch::~ReleaseGoodWatch() {
    if (isWatching())
        Flush();
    stop();
}

bool ReleaseGoodWatch::isWatching() const {
    return timer->isActive();
}

void ReleaseGoodWatch::stop() {
    if (timer->isActive())
        WorkDone::SetListener({});
    timer->stop();
}

void ReleaseGoodWatch::Note(WorkDone::Kind kind) {
    (kind == WorkDone::Kind::OrderPrinted ? FPrinted : FAnswered) = true;
    if (isWatching())
        look();
}

void ReleaseGoodWatch::Flush() {
    const qint64 secs = FUnwrittenMs / 1000;
    FUnwrittenMs -= secs * 1000;
    FRunSecs += secs;
    ReleaseTrial(FDataFolder, FProgramFile).AddRunTime(secs);
}

bool ReleaseGoodWatch::works() const {
    if (FProbe.storedSignIn && FProbe.storedSignIn())
        return FPrinted || (FOpenSince.isValid() &&
                            FOpenSince.secsTo(IClock::instance()->now()) >= kSocketOpenSecs);
    return FShown && FAnswered;
}

void ReleaseGoodWatch::look() {
    const QDateTime now = IClock::instance()->now();
    const qint64 step = qBound(qint64(0), FLast.msecsTo(now), qint64(5 * kLookMs));
    FLast = now;
    FUnwrittenMs += step;
    if (FProbe.socketOpen && FProbe.socketOpen()) {
        if (!FOpenSince.isValid())
            FOpenSince = now;
    } else {
        FOpenSince = QDateTime();
    }
    if (FProbe.signInShown && FProbe.signInShown())
        FShown = true;
    if (works()) {
        Flush();
        stop();
        if (ReleaseTrial(FDataFolder, FProgramFile).MarkGood())
            emit markedGood();
        return;
    }
    if (FUnwrittenMs >= kWriteEveryMs)
        Flush();
    if (FRunSecs + FUnwrittenMs / 1000 >= ReleaseTrial::kGoodWithinSecs) {
        Flush();
        stop();
        emit runOut();
    }
}
