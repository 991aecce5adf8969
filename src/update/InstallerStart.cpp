#include "update/InstallerStart.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace InstallerStart {
QStringList Arguments(const QString& execOption, const QString& lastArgument) {
    return QProcess::splitCommand(execOption) << lastArgument;
}

bool Start(const QString& installer, const QStringList& arguments, qint64* pid) {
    QFile::setPermissions(installer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QProcess::startDetached(installer, arguments, QString(), pid);
}

bool IsRunning(qint64 pid) {
    // Started detached, it is no child of ours: it is gone once its process entry is.
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}
} // namespace InstallerStart
