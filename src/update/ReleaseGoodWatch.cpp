/*
 * Follows a new version on trial until it has done its job or used up its time. A timer calls
 * look() each second, which counts the time, polls the probes and ends with markedGood() or
 * runOut(); Note() adds events in between. Disk writes go through a pool of one thread, so they
 * keep their order, and Finish() waits for them.
 */
#include "update/ReleaseGoodWatch.h"

#include "platform/IClock.h"
#include "update/ReleaseTrial.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {
constexpr int kLookMs = 1000;
// The time run is written this often, so a crash loses little of it.
constexpr qint64 kWriteEveryMs = 30 * 1000;
} // namespace

ReleaseGoodWatch::ReleaseGoodWatch(const QString& dataFolder, const QString& programFile,
                                   Probe probe, QObject* parent)
    : QObject(parent), FDataFolder(dataFolder), FProgramFile(programFile), FProbe(std::move(probe)),
      timer(new QTimer(this)), writer(new QThreadPool(this)), FLast(IClock::instance()->now()) {
    // The trial's writes go to disk one after another, never on the UI thread.
    writer->setMaxThreadCount(1);
    ReleaseTrial trial(FDataFolder, FProgramFile);
    // The timer stays off, which makes isWatching() false and leaves the later calls with nothing
    // to do.
    if (!trial.IsOnTrial())
        return;
    const bool failed = trial.ProgramStarted();
    FRunSecs = trial.RunSecs();
    // The call is queued because nobody can have connected to runOut() while the constructor still
    // runs.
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
    Finish();
}

// Flush comes before stop(), which ends isWatching(), and the wait comes last so that it covers
// the write just queued.
void ReleaseGoodWatch::Finish() {
    if (isWatching())
        Flush();
    stop();
    writer->waitForDone();
}

bool ReleaseGoodWatch::isWatching() const {
    return timer->isActive();
}

void ReleaseGoodWatch::stop() {
    // The listener holds a bare this, so it must be cleared before the object goes. A watch that
    // is not running leaves the listener alone.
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
    // Whole seconds are written and the rest is kept: 30450 ms adds 30 s and leaves 450 ms for the
    // next time.
    const qint64 secs = FUnwrittenMs / 1000;
    FUnwrittenMs -= secs * 1000;
    FRunSecs += secs;
    if (secs <= 0)
        return;
    writer->start([data = FDataFolder, program = FProgramFile, secs] {
        ReleaseTrial(data, program).AddRunTime(secs);
    });
}

bool ReleaseGoodWatch::works() const {
    if (FProbe.storedSignIn && FProbe.storedSignIn())
        return FPrinted || (FOpenSince.isValid() &&
                            FOpenSince.secsTo(IClock::instance()->now()) >= kSocketOpenSecs);
    return FShown && FAnswered;
}

void ReleaseGoodWatch::look() {
    const QDateTime now = IClock::instance()->now();
    // Bounded to 0 to 5000 ms: a clock set back an hour adds nothing, one set on an hour adds 5 s.
    const qint64 step = qBound(qint64(0), FLast.msecsTo(now), qint64(5 * kLookMs));
    FLast = now;
    FUnwrittenMs += step;
    if (FProbe.socketOpen && FProbe.socketOpen()) {
        if (!FOpenSince.isValid())
            FOpenSince = now;
    } else {
        // One look that finds the socket closed starts the two minutes anew.
        FOpenSince = QDateTime();
    }
    if (FProbe.signInShown && FProbe.signInShown())
        FShown = true;
    // Asked before the time limit, so a version that does its job on the very last look still
    // counts as good.
    if (works()) {
        Flush();
        stop();
        const QPointer<ReleaseGoodWatch> self(this);
        writer->start([self, data = FDataFolder, program = FProgramFile] {
            if (ReleaseTrial(data, program).MarkGood())
                QMetaObject::invokeMethod(
                    qApp,
                    [self] {
                        // The destructor waits for the write but not for this queued call, so the
                        // watch may be gone by now.
                        if (self)
                            emit self->markedGood();
                    },
                    Qt::QueuedConnection);
        });
        return;
    }
    if (FUnwrittenMs >= kWriteEveryMs)
        Flush();
    // Unwritten time counts too, otherwise the end could come up to 30 s late. FRunSecs began with
    // the time of earlier runs.
    if (FRunSecs + FUnwrittenMs / 1000 >= ReleaseTrial::kGoodWithinSecs) {
        Flush();
        stop();
        emit runOut();
    }
}
