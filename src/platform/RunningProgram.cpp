#include "platform/RunningProgram.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace RunningProgram {
QList<qint64> Find(const QString& programFile) {
    QList<qint64> found;
    const QString target = QFileInfo(programFile).canonicalFilePath();
    if (target.isEmpty())
        return found;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me)
            continue;
        // The kernel gives the file the process was started from (" (deleted)" once replaced).
        if (QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget() == target)
            found << pid;
    }
    return found;
}

bool IsRunning(qint64 pid) {
    // Started detached, it is no child of ours: it is gone once its process entry is.
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}
} // namespace RunningProgram
