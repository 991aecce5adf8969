#pragma once

#include <QString>
#include <QStringList>

// Starting the checked installer: ExecOption split into arguments (double quotes group words,
// as on a command line; no shell ever sees it), then the last argument as one argument.
namespace InstallerStart {
QStringList Arguments(const QString& execOption, const QString& lastArgument);
// Makes the file executable for us and starts it detached; false when it could not start.
bool Start(const QString& installer, const QStringList& arguments, qint64* pid = nullptr);
// The installer started with that process id still runs.
bool IsRunning(qint64 pid);
} // namespace InstallerStart
