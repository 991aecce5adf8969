#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class IniFile;

// A newly installed version on trial. The installer keeps the whole set it replaced (Relvane,
// the program with its sound module and sounds, Ostrelux) in <maker>/<program>.previous with
// set.ini naming its version, and writes trial.ini (section Trial: Version, Previous) in the
// data folder; a second installation during a trial keeps that last good set. Every start is
// recorded (Relvane's and the program's own, from the menu too), and the program adds the time
// it runs; the new version marks itself good once it has done its job, and records a clean
// end. A start that was neither marked good nor ended cleanly ended abnormally. After two such
// ends, or 30 minutes of running over its starts without being good, the kept set replaces the
// new one. Once the new version has been good for 24 hours on the update host's clock the kept
// set is removed.
class ReleaseTrial {
public:
    static constexpr qint64 kKeepGoodSecs = 24 * 3600;
    // Running this long in all without being good rolls the version back.
    static constexpr qint64 kGoodWithinSecs = 30 * 60;

    struct Settled {
        bool rolledBack = false;
        QString version;
        QString previous;
        // Why it was rolled back: the two abnormal ends, or the time it ran.
        QStringList ends;
    };

    ReleaseTrial(const QString& dataFolder, const QString& programFile);

    // Before the program is started: counts the last start as an abnormal end when it neither
    // ended cleanly nor was marked good (unless that copy still runs), restores the kept set
    // after two such ends or once the trial's time has run out (error log and an exception
    // report).
    Settled Settle();
    // The update host's time at an answer: the first one seen after the version was marked good
    // starts its 24 hours, and once they are over the kept set is removed. The PC's clock plays
    // no part.
    void HostTimeSeen(const QDateTime& hostNow);
    // Relvane starts the program.
    void Started();
    // The program has started (however it was started, from the menu too): one start more. A
    // start of its own that ended neither cleanly nor good before it counts as an abnormal
    // end. True when the trial has failed already, so Relvane is to put the kept set back.
    bool ProgramStarted();
    // The program ran this many seconds more on trial.
    void AddRunTime(qint64 secs);
    qint64 RunSecs() const;
    // The installed program works (the installer ended any copy of the version it replaced, so
    // the running one is the one on trial); false when no trial runs or it is good already.
    bool MarkGood();
    // The installed program ends cleanly.
    void CleanEnd();
    // A new version is on trial and not marked good yet.
    bool IsOnTrial() const;
    // The last start of the version on trial has not ended cleanly (yet).
    bool IsRunning() const;

    QString trialFile() const { return FTrialFile; }
    // The kept set: <maker>/<program>.previous.
    QString keptSet() const;
    // The single kept program file of earlier installers, put back when no set was kept.
    QString keptFile() const { return FProgramFile + QStringLiteral(".previous"); }

private:
    void countAbnormalEnd(IniFile& ini, int* ends);
    bool restore(const QString& version, const QString& previous, QString* error);
    bool restoreSet(QString* error);
    QString makerFolder() const;

    QString FDataFolder;
    QString FProgramFile;
    QString FTrialFile;
};
