#pragma once

#include <QString>
#include <QStringList>

// A newly installed version on trial. The installer keeps the version it replaced as
// <program>.previous and writes trial.ini (section Trial: Version, Previous) in the data folder.
// Relvane settles the trial before each start of the program and records the start; the new
// version marks itself good once it works, and records a clean end. A start that was neither
// marked good nor ended cleanly ended abnormally; after two such ends the kept version replaces
// the new one. Once the new version has been good for 24 hours the kept one is removed.
class ReleaseTrial {
public:
    static constexpr qint64 kKeepGoodSecs = 24 * 3600;
    // The new version has this long after its start to mark itself good.
    static constexpr int kMarkGoodWithinMs = 5 * 60 * 1000;

    struct Settled {
        bool rolledBack = false;
        QString version;
        QString previous;
        // What the two abnormal ends were.
        QStringList ends;
    };

    ReleaseTrial(const QString& dataFolder, const QString& programFile);

    // Before the program is started: counts the last start as an abnormal end when it neither
    // ended cleanly nor was marked good (unless that copy still runs), restores the kept version
    // after two (error log and an exception report), and removes the kept version after 24
    // hours of good.
    Settled Settle();
    // The program is being started.
    void Started();
    // The installed program works (the installer ended any copy of the version it replaced, so
    // the running one is the one on trial); false when no trial runs or it is good already.
    bool MarkGood();
    // The installed program ends cleanly.
    void CleanEnd();
    // A new version is on trial and not marked good yet.
    bool IsOnTrial() const;

    QString trialFile() const { return FTrialFile; }
    QString keptFile() const { return FProgramFile + QStringLiteral(".previous"); }

private:
    bool restore(const QString& version, const QString& previous, QString* error);

    QString FDataFolder;
    QString FProgramFile;
    QString FTrialFile;
};
