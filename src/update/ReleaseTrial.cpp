/*
 * Carries a new version through its trial, with trial.ini as the only state that the launcher and
 * the program share. Started and ProgramStarted set Running, while CleanEnd and MarkGood clear it,
 * so a Running flag left over from an earlier start is the evidence of an abnormal end. Settle
 * weighs that evidence and the summed run time before the next start and, when the trial has
 * failed, moves the kept files back. After MarkGood, HostTimeSeen waits out the keeping time and
 * then deletes the kept files and trial.ini.
 */
#include "update/ReleaseTrial.h"

#include "platform/DurableFile.h"
#include "platform/IClock.h"
#include "platform/RunningProgram.h"
#include "settings/IniFile.h"
#include "support/ErrorManager.h"
#include "update/ReleaseRecord.h"
#include "update/UpdatePlaces.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
const QString kTrial = QStringLiteral("Trial");
// A copy asked to end because its time ran out gets this long to do so.
constexpr int kEndWaitMs = 15000;

QString nowText() {
    return IClock::instance()->now().toUTC().toString(Qt::ISODate);
}

// A copy that still starts sees the one file or the other, never half of one.
bool putBack(const QString& kept, const QString& target, QString* error) {
    QString why;
    if (DurableFile::MoveOver(kept, target, &why))
        return true;
    *error = QStringLiteral("cannot put back ") + target + QStringLiteral(": ") + why;
    return false;
}
} // namespace

ReleaseTrial::ReleaseTrial(const QString& dataFolder, const QString& programFile)
    : FDataFolder(dataFolder), FProgramFile(programFile),
      FTrialFile(dataFolder + QStringLiteral("/trial.ini")) {}

QString ReleaseTrial::makerFolder() const {
    // Two steps up from the program file: for /a/Maker/Prog/Prog.exe this gives /a/Maker.
    return QFileInfo(QFileInfo(FProgramFile).path()).path();
}

QString ReleaseTrial::keptSet() const {
    // Beside the program's folder, not in it: /a/Maker/Prog/Prog.exe gives /a/Maker/Prog.previous.
    return makerFolder() + QLatin1Char('/') + QFileInfo(QFileInfo(FProgramFile).path()).fileName() +
           QStringLiteral(".previous");
}

ReleaseTrial::Settled ReleaseTrial::Settle() {
    IniFile ini(FTrialFile);
    Settled s;
    s.version = ini.ReadString(kTrial, QStringLiteral("Version"), QString());
    s.previous = ini.ReadString(kTrial, QStringLiteral("Previous"), QString());
    if (s.version.isEmpty())
        return s;
    if (!ini.ReadString(kTrial, QStringLiteral("Good"), QString()).isEmpty())
        return s;
    // Taken before the wait below, because it decides whether a copy that still runs is left alone
    // or waited for.
    const bool runOut = RunSecs() >= kGoodWithinSecs;
    int ends = ini.ReadInteger(kTrial, QStringLiteral("Ends"), 0);
    if (ini.ReadBool(kTrial, QStringLiteral("Running"), false)) {
        // A copy that still runs has not ended at all; one whose time ran out is ending.
        QElapsedTimer waited;
        waited.start();
        while (!RunningProgram::Find(FProgramFile).isEmpty()) {
            // With time left, a running copy is simply a trial in progress. Once the time has run
            // out, it is polled every 100 ms for up to 15 seconds; if it is still there, nothing
            // is restored and a later call tries again.
            if (!runOut || waited.elapsed() > kEndWaitMs)
                return s;
            QThread::msleep(100);
        }
        // Read afresh, since the copy may have recorded a clean end during the wait; then its end
        // must not be counted as abnormal.
        if (IniFile(FTrialFile).ReadBool(kTrial, QStringLiteral("Running"), false))
            countAbnormalEnd(ini, &ends);
    }
    // One abnormal end alone keeps the trial going: a stored count of 1 with Running still set has
    // become 2 by here and goes on to the rollback.
    if (ends < 2 && !runOut)
        return s;
    QString why;
    // When both limits are reached, the abnormal ends are given as the reason.
    if (ends >= 2) {
        for (int i = 1; i <= ends; ++i)
            s.ends << ini.ReadString(kTrial, QStringLiteral("End%1").arg(i), QString());
        why = QStringLiteral("ended abnormally twice before it was marked good (") +
              s.ends.join(QStringLiteral("; ")) + QLatin1Char(')');
    } else {
        s.ends << QStringLiteral("%1 minutes of running over %2 starts")
                      .arg(RunSecs() / 60)
                      .arg(ini.ReadInteger(kTrial, QStringLiteral("Starts"), 0));
        why = QStringLiteral("was not good within ") + s.ends.first();
    }
    QString error;
    // A failed restore leaves trial.ini in place, so the next call tries again; rolledBack stays
    // false although ends is already filled.
    if (!restore(s.version, s.previous, &error)) {
        TErrorManager::LogAndTrace(QStringLiteral("Rollback err : ") + s.version +
                                   QLatin1Char(' ') + why + QStringLiteral(", but ") + error);
        return s;
    }
    s.rolledBack = true;
    const QString text = QStringLiteral("Rollback : ") + QFileInfo(FProgramFile).fileName() +
                         QLatin1Char(' ') + s.version + QLatin1Char(' ') + why +
                         QStringLiteral("; ") + s.previous + QStringLiteral(" restored");
    TErrorManager::LogAndTrace(text);
    TErrorManager::Send(text);
    return s;
}

void ReleaseTrial::HostTimeSeen(const QDateTime& hostNow) {
    if (!hostNow.isValid())
        return;
    IniFile ini(FTrialFile);
    const QString version = ini.ReadString(kTrial, QStringLiteral("Version"), QString());
    if (version.isEmpty() || ini.ReadString(kTrial, QStringLiteral("Good"), QString()).isEmpty())
        return;
    const QDateTime since = QDateTime::fromString(
        ini.ReadString(kTrial, QStringLiteral("GoodSeen"), QString()), Qt::ISODate);
    // Restarts the waiting time when no usable stamp exists or the stamp lies ahead of the host's
    // time: with a stamp of 12:00 and an answer at 11:00, the 24 hours count from 11:00.
    if (!since.isValid() || since > hostNow) {
        ini.WriteString(kTrial, QStringLiteral("GoodSeen"), hostNow.toUTC().toString(Qt::ISODate));
        return;
    }
    if (since.secsTo(hostNow) < kKeepGoodSecs)
        return;
    const QString previous = ini.ReadString(kTrial, QStringLiteral("Previous"), QString());
    // trial.ini goes last: if the removal is cut short before that, Good and GoodSeen are still
    // there and the next answer repeats it.
    QDir(keptSet()).removeRecursively();
    QFile::remove(keptFile());
    QFile::remove(FTrialFile);
    TErrorManager::LogAndTrace(QStringLiteral("Trial : ") + version +
                               QStringLiteral(" good for 24 hours, kept ") + previous +
                               QStringLiteral(" removed"));
}

bool ReleaseTrial::restoreSet(QString* error) {
    const QString kept = keptSet();
    const QString maker = makerFolder();
    // Everything first, so a set that cannot be put back whole is not put back at all.
    QList<QPair<QString, QString>> moves;
    QDirIterator it(kept, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = QDir(kept).relativeFilePath(from);
        // Only the set.ini at the top of the set is left out; the comparison is with the whole
        // relative path.
        if (relative == QLatin1String("set.ini"))
            continue;
        // Ostrelux lives in the data folder; the rest as laid out beside Relvane.
        const QString to = relative.startsWith(QLatin1String("data/"))
                               ? FDataFolder + QLatin1Char('/') + relative.mid(5)
                               : maker + QLatin1Char('/') + relative;
        // Folders are made while the moves are still being collected, so a failure here leaves
        // every program file untouched.
        if (!QFileInfo(QFileInfo(to).path()).isDir() && !QDir().mkpath(QFileInfo(to).path())) {
            *error = QStringLiteral("cannot make the folder of ") + to;
            return false;
        }
        moves << qMakePair(from, to);
    }
    // Without this check an empty folder would pass as a successful restore, and the version would
    // be recorded as rolled back with nothing put back.
    if (moves.isEmpty()) {
        *error = QStringLiteral("the kept set ") + kept + QStringLiteral(" is empty");
        return false;
    }
    // The first failed move ends the attempt, and the kept folder stays for another one.
    for (const auto& [from, to] : moves)
        if (!putBack(from, to, error))
            return false;
    QDir(kept).removeRecursively();
    return true;
}

bool ReleaseTrial::restore(const QString& version, const QString& previous, QString* error) {
    // A kept folder takes precedence over the single kept file; with neither there is nothing to
    // restore and the trial stays open.
    if (QFileInfo(keptSet()).isDir()) {
        if (!restoreSet(error))
            return false;
    } else if (!QFileInfo(keptFile()).isFile()) {
        *error = QStringLiteral("no kept set ") + keptSet();
        return false;
    } else if (!putBack(keptFile(), FProgramFile, error)) {
        return false;
    }
    // The files are back by now, so the records may follow: the version file must name the
    // restored version. Its first section is used, or one named after the program file if it has
    // none.
    IniFile versionFile(UpdatePlaces::VersionFileIn(FDataFolder));
    const QString section = versionFile.ReadSections().value(0, QFileInfo(FProgramFile).fileName());
    versionFile.WriteString(section, QStringLiteral("Version"), previous);
    ReleaseRecord(FDataFolder).AddRolledBack(version);
    // Ends the trial, so the restored version is not itself treated as being on trial.
    QFile::remove(FTrialFile);
    return true;
}

void ReleaseTrial::Started() {
    if (!IsOnTrial())
        return;
    IniFile ini(FTrialFile);
    // Set before the program reports in, so a copy that dies before ProgramStarted still counts as
    // an abnormal end in the next Settle.
    ini.WriteBool(kTrial, QStringLiteral("Running"), true);
    // A Launch number that differs from Seen tells ProgramStarted that this start is already
    // recorded.
    ini.WriteInteger(kTrial, QStringLiteral("Launch"),
                     ini.ReadInteger(kTrial, QStringLiteral("Launch"), 0) + 1);
    ini.WriteString(kTrial, QStringLiteral("Started"), nowText());
}

void ReleaseTrial::countAbnormalEnd(IniFile& ini, int* ends) {
    // Raises the caller's count and the stored one together. Started must still hold the time of
    // the start that ended, so this comes before a new time is written. Clearing Running keeps the
    // same start from being counted twice.
    ++*ends;
    ini.WriteString(kTrial, QStringLiteral("End%1").arg(*ends),
                    QStringLiteral("the start at ") +
                        ini.ReadString(kTrial, QStringLiteral("Started"), QString()) +
                        QStringLiteral(" ended before it was marked good, not cleanly"));
    ini.WriteInteger(kTrial, QStringLiteral("Ends"), *ends);
    ini.WriteBool(kTrial, QStringLiteral("Running"), false);
}

bool ReleaseTrial::ProgramStarted() {
    if (!IsOnTrial())
        return false;
    IniFile ini(FTrialFile);
    int ends = ini.ReadInteger(kTrial, QStringLiteral("Ends"), 0);
    // Running from a start this program saw itself (Seen is that start's number): it never
    // ended. A start Relvane has just recorded (a new number) is this one.
    const int launch = ini.ReadInteger(kTrial, QStringLiteral("Launch"), 0);
    // With Launch 1 and Seen 1, a Running flag still set belongs to the previous start, which is
    // counted as an abnormal end. With Launch 2 and Seen 1, the flag was set by Started for this
    // very start. The default of -1 matches no launch number.
    if (ini.ReadBool(kTrial, QStringLiteral("Running"), false) &&
        ini.ReadInteger(kTrial, QStringLiteral("Seen"), -1) == launch)
        countAbnormalEnd(ini, &ends);
    ini.WriteInteger(kTrial, QStringLiteral("Starts"),
                     ini.ReadInteger(kTrial, QStringLiteral("Starts"), 0) + 1);
    ini.WriteBool(kTrial, QStringLiteral("Running"), true);
    if (ini.ReadInteger(kTrial, QStringLiteral("Seen"), -1) == launch) {
        // Not started by Relvane: a number of its own.
        ini.WriteInteger(kTrial, QStringLiteral("Launch"), launch + 1);
        ini.WriteString(kTrial, QStringLiteral("Started"), nowText());
    }
    // Read again because Launch may just have been raised; from here on both numbers are equal
    // until Started records another start.
    ini.WriteInteger(kTrial, QStringLiteral("Seen"),
                     ini.ReadInteger(kTrial, QStringLiteral("Launch"), 0));
    // Only reports the failure; the restoring itself is left to Settle.
    return ends >= 2 || RunSecs() >= kGoodWithinSecs;
}

qint64 ReleaseTrial::RunSecs() const {
    return IniFile(FTrialFile)
        .ReadString(kTrial, QStringLiteral("RunSecs"), QString())
        .toLongLong();
}

void ReleaseTrial::AddRunTime(qint64 secs) {
    if (secs <= 0 || !IsOnTrial())
        return;
    // Adds to the total of all starts so far: 600 stored and 60 more give 660.
    IniFile(FTrialFile)
        .WriteString(kTrial, QStringLiteral("RunSecs"), QString::number(RunSecs() + secs));
}

bool ReleaseTrial::IsOnTrial() const {
    const IniFile ini(FTrialFile);
    return !ini.ReadString(kTrial, QStringLiteral("Version"), QString()).isEmpty() &&
           ini.ReadString(kTrial, QStringLiteral("Good"), QString()).isEmpty();
}

bool ReleaseTrial::IsRunning() const {
    return IsOnTrial() && IniFile(FTrialFile).ReadBool(kTrial, QStringLiteral("Running"), false);
}

bool ReleaseTrial::MarkGood() {
    if (!IsOnTrial())
        return false;
    IniFile ini(FTrialFile);
    // Other methods test only whether Good is empty; the time is for the reader. Running is
    // cleared here because CleanEnd does nothing once the trial is over.
    ini.WriteString(kTrial, QStringLiteral("Good"), nowText());
    ini.WriteBool(kTrial, QStringLiteral("Running"), false);
    TErrorManager::LogAndTrace(QStringLiteral("Trial : ") +
                               ini.ReadString(kTrial, QStringLiteral("Version"), QString()) +
                               QStringLiteral(" marked good"));
    return true;
}

void ReleaseTrial::CleanEnd() {
    // The check keeps a program without a trial from writing to trial.ini.
    if (IsOnTrial())
        IniFile(FTrialFile).WriteBool(kTrial, QStringLiteral("Running"), false);
}
