#pragma once

#include <QList>
#include <QString>

// Finding a running program by its file: the processes of this user whose /proc/<pid>/exe is
// that file (symbolic links of the file resolved).
namespace RunningProgram {
QList<qint64> Find(const QString& programFile);
// Whether the process is still there (a detached one, no child of ours, included).
bool IsRunning(qint64 pid);
} // namespace RunningProgram
