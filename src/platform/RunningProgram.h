#pragma once

#include <QList>
#include <QString>

// Finding a running program by its file: the processes of this user whose /proc/<pid>/exe is
// that file (symbolic links of the file resolved).
namespace RunningProgram {
QList<qint64> Find(const QString& programFile);
} // namespace RunningProgram
