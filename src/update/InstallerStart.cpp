/*
 * Builds the installer's argument list and launches it as a detached process that outlives this
 * program.
 */
#include "update/InstallerStart.h"

#include <QFile>
#include <QProcess>

namespace InstallerStart {
QStringList Arguments(const QString& execOption, const QString& lastArgument) {
    return QProcess::splitCommand(execOption) << lastArgument;
}

bool Start(const QString& installer, const QStringList& arguments) {
    // InstallerFile::Create gives no execute permission, so it is added before the start.
    QFile::setPermissions(installer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QProcess::startDetached(installer, arguments);
}
} // namespace InstallerStart
