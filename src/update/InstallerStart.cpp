/*
 * Turns the option text into arguments, starts the installer as a detached process and asks by
 * process id whether it still runs.
 */
#include "update/InstallerStart.h"

#include "platform/RunningProgram.h"

#include <QFile>
#include <QProcess>

namespace InstallerStart {
QStringList Arguments(const QString& execOption, const QString& lastArgument) {
    // Appended after the split, so blanks in lastArgument do not break it up.
    return QProcess::splitCommand(execOption) << lastArgument;
}

bool Start(const QString& installer, const QStringList& arguments, qint64* pid) {
    QFile::setPermissions(installer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QProcess::startDetached(installer, arguments, QString(), pid);
}

bool IsRunning(qint64 pid) {
    return RunningProgram::IsRunning(pid);
}
} // namespace InstallerStart
