#include "update/ReleaseGoodWatch.h"

#include "platform/IClock.h"
#include "update/ReleaseTrial.h"

#include <QTimer>

ReleaseGoodWatch::ReleaseGoodWatch(const QString& dataFolder, const QString& programFile,
                                   std::function<bool()> works, QObject* parent)
    : QObject(parent), FDataFolder(dataFolder), FProgramFile(programFile), FWorks(std::move(works)),
      FStart(IClock::instance()->now()), timer(new QTimer(this)) {
    if (!ReleaseTrial(FDataFolder, FProgramFile).IsOnTrial())
        return;
    connect(timer, &QTimer::timeout, this, &ReleaseGoodWatch::look);
    timer->start(IClock::instance()->timerInterval(1000));
}

bool ReleaseGoodWatch::isWatching() const {
    return timer->isActive();
}

void ReleaseGoodWatch::look() {
    if (FStart.msecsTo(IClock::instance()->now()) > ReleaseTrial::kMarkGoodWithinMs) {
        // Too late to count: the version stays on trial.
        timer->stop();
        return;
    }
    if (!FWorks())
        return;
    timer->stop();
    if (ReleaseTrial(FDataFolder, FProgramFile).MarkGood())
        emit markedGood();
}
