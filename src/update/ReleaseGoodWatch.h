#pragma once

#include "support/WorkDone.h"

#include <QDateTime>
#include <QObject>

#include <functional>

class QThreadPool;
class QTimer;

// The notifier's side of a trial: it records its start, adds the time it runs, and marks the
// new version good once it has done its job. For a shop with a stored sign-in that is the
// order socket open for 2 minutes on end, or one order printed; for a shop without, the sign-in
// window shown and a sign-in exchange answered. When the trial's time runs out first, or the
// program starts after its trial has failed (from the menu, past Relvane), runOut() asks for
// the rollback. Does nothing when no new version is on trial.
class ReleaseGoodWatch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSocketOpenSecs = 2 * 60;

    // What the watch looks at, once a second.
    struct Probe {
        std::function<bool()> storedSignIn;
        std::function<bool()> socketOpen;
        std::function<bool()> signInShown;
    };

    ReleaseGoodWatch(const QString& dataFolder, const QString& programFile, Probe probe,
                     QObject* parent = nullptr);
    ~ReleaseGoodWatch() override;
    bool isWatching() const;
    // What the notifier has done (WorkDone's listener while this watches).
    void Note(WorkDone::Kind kind);
    // Writes the time run so far.
    void Flush();
    // At the end of the program: writes the time run and waits until every write is done.
    void Finish();

signals:
    void markedGood();
    void runOut();

private:
    void look();
    bool works() const;
    void stop();

    QString FDataFolder;
    QString FProgramFile;
    Probe FProbe;
    QTimer* timer;
    QThreadPool* writer;
    // Time is counted in the clock's steps, each bounded, so a clock set on or back counts at
    // most one step.
    QDateTime FLast;
    qint64 FUnwrittenMs = 0;
    qint64 FRunSecs = 0;
    QDateTime FOpenSince;
    bool FPrinted = false;
    bool FShown = false;
    bool FAnswered = false;
};
