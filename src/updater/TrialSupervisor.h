#pragma once

#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>

#include <memory>

class QTimer;
class TRelvane;

// Relvane stays beside a program on trial that it started: a copy that ends without a clean
// end (a crash, a kill) is an abnormal end at once, not at the next sign-on. The trial is
// settled again, which puts the previous set back after the second, and the program (the new
// one once more, or the previous) is started again. finished() once the program has ended
// cleanly, is good, was rolled back, or the trial's time is over.
class TrialSupervisor : public QObject {
    Q_OBJECT
public:
    explicit TrialSupervisor(TRelvane* relvane, QObject* parent = nullptr);
    // Watches when the program started is on trial; else finished() follows at once.
    void Start();

signals:
    void finished();

private:
    void look();
    void end();

    TRelvane* FRelvane;
    QTimer* timer;
    // One Relvane watches a trial at a time.
    std::unique_ptr<QLockFile> FLock;
    QElapsedTimer FSince;
    bool FSeen = false;
    int FMissing = 0;
};
