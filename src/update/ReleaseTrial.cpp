#include "update/ReleaseTrial.h"

#include "platform/IClock.h"
#include "platform/RunningProgram.h"
#include "settings/IniFile.h"
#include "support/ErrorManager.h"
#include "update/ReleaseRecord.h"
#include "update/UpdatePlaces.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
const QString kTrial = QStringLiteral("Trial");

QString nowText() {
    return IClock::instance()->now().toUTC().toString(Qt::ISODate);
}
} // namespace

ReleaseTrial::ReleaseTrial(const QString& dataFolder, const QString& programFile)
    : FDataFolder(dataFolder), FProgramFile(programFile),
      FTrialFile(dataFolder + QStringLiteral("/trial.ini")) {}

ReleaseTrial::Settled ReleaseTrial::Settle() {
    IniFile ini(FTrialFile);
    Settled s;
    s.version = ini.ReadString(kTrial, QStringLiteral("Version"), QString());
    s.previous = ini.ReadString(kTrial, QStringLiteral("Previous"), QString());
    if (s.version.isEmpty())
        return s;
    const QString good = ini.ReadString(kTrial, QStringLiteral("Good"), QString());
    if (!good.isEmpty()) {
        const QDateTime since = QDateTime::fromString(good, Qt::ISODate);
        if (since.isValid() && since.secsTo(IClock::instance()->now()) >= kKeepGoodSecs) {
            QFile::remove(keptFile());
            QFile::remove(FTrialFile);
            TErrorManager::LogAndTrace(QStringLiteral("Trial : ") + s.version +
                                       QStringLiteral(" good for 24 hours, kept ") + s.previous +
                                       QStringLiteral(" removed"));
        }
        return s;
    }
    int ends = ini.ReadInteger(kTrial, QStringLiteral("Ends"), 0);
    if (ini.ReadBool(kTrial, QStringLiteral("Running"), false)) {
        // A copy that still runs has not ended at all.
        if (!RunningProgram::Find(FProgramFile).isEmpty())
            return s;
        ++ends;
        ini.WriteString(kTrial, QStringLiteral("End%1").arg(ends),
                        QStringLiteral("the start at ") +
                            ini.ReadString(kTrial, QStringLiteral("Started"), QString()) +
                            QStringLiteral(" ended before it was marked good, not cleanly"));
        ini.WriteInteger(kTrial, QStringLiteral("Ends"), ends);
        ini.WriteBool(kTrial, QStringLiteral("Running"), false);
    }
    if (ends < 2)
        return s;
    for (int i = 1; i <= ends; ++i)
        s.ends << ini.ReadString(kTrial, QStringLiteral("End%1").arg(i), QString());
    QString error;
    if (!restore(s.version, s.previous, &error)) {
        TErrorManager::LogAndTrace(QStringLiteral("Rollback err : ") + s.version +
                                   QStringLiteral(" ended abnormally twice, but ") + error);
        return s;
    }
    s.rolledBack = true;
    const QString text = QStringLiteral("Rollback : ") + QFileInfo(FProgramFile).fileName() +
                         QLatin1Char(' ') + s.version +
                         QStringLiteral(" ended abnormally twice before it was marked good (") +
                         s.ends.join(QStringLiteral("; ")) + QStringLiteral("); ") + s.previous +
                         QStringLiteral(" restored");
    TErrorManager::LogAndTrace(text);
    TErrorManager::Send(text);
    return s;
}

bool ReleaseTrial::restore(const QString& version, const QString& previous, QString* error) {
    if (!QFileInfo(keptFile()).isFile()) {
        *error = QStringLiteral("no kept version ") + keptFile();
        return false;
    }
    // By rename: a copy that still starts sees the one file or the other, never half of one.
    if (std::rename(QFile::encodeName(keptFile()).constData(),
                    QFile::encodeName(FProgramFile).constData()) != 0) {
        *error = QStringLiteral("cannot put back ") + keptFile() + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    IniFile versionFile(UpdatePlaces::VersionFileIn(FDataFolder));
    const QString section = versionFile.ReadSections().value(0, QFileInfo(FProgramFile).fileName());
    versionFile.WriteString(section, QStringLiteral("Version"), previous);
    ReleaseRecord(FDataFolder).AddRolledBack(version);
    QFile::remove(FTrialFile);
    return true;
}

void ReleaseTrial::Started() {
    IniFile ini(FTrialFile);
    if (ini.ReadString(kTrial, QStringLiteral("Version"), QString()).isEmpty() ||
        !ini.ReadString(kTrial, QStringLiteral("Good"), QString()).isEmpty())
        return;
    ini.WriteBool(kTrial, QStringLiteral("Running"), true);
    ini.WriteString(kTrial, QStringLiteral("Started"), nowText());
}

bool ReleaseTrial::IsOnTrial() const {
    const IniFile ini(FTrialFile);
    return !ini.ReadString(kTrial, QStringLiteral("Version"), QString()).isEmpty() &&
           ini.ReadString(kTrial, QStringLiteral("Good"), QString()).isEmpty();
}

bool ReleaseTrial::MarkGood() {
    if (!IsOnTrial())
        return false;
    IniFile ini(FTrialFile);
    ini.WriteString(kTrial, QStringLiteral("Good"), nowText());
    ini.WriteBool(kTrial, QStringLiteral("Running"), false);
    TErrorManager::LogAndTrace(QStringLiteral("Trial : ") +
                               ini.ReadString(kTrial, QStringLiteral("Version"), QString()) +
                               QStringLiteral(" marked good"));
    return true;
}

void ReleaseTrial::CleanEnd() {
    if (IsOnTrial())
        IniFile(FTrialFile).WriteBool(kTrial, QStringLiteral("Running"), false);
}
