/*
 * Finds processes by the program file they run from, and tells whether a given process id is still
 * alive. Find() walks a snapshot of the system's processes and compares each image path;
 * IsRunning() asks about one id directly. Both open processes with the limited query right only.
 */
#include "platform/RunningProgram.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <tlhelp32.h>

namespace {
// Empty when the process cannot be opened or has already ended, which Find() takes as no match.
QString imageOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t buffer[MAX_PATH * 4];
    DWORD size = DWORD(std::size(buffer));
    QString path;
    if (QueryFullProcessImageNameW(process, 0, buffer, &size))
        path = QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(size)));
    CloseHandle(process);
    return path;
}
} // namespace

namespace RunningProgram {
// The processes this user may query whose image is that file (compared without case, as
// Windows names files).
QList<qint64> Find(const QString& programFile) {
    // An empty list also covers a missing program file or a failed snapshot. The calling process
    // is listed too if it runs from that file.
    QList<qint64> found;
    const QString target = QFileInfo(programFile).absoluteFilePath();
    if (!QFileInfo::exists(target))
        return found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        const QString image = imageOf(entry.th32ProcessID);
        if (!image.isEmpty() && image.compare(target, Qt::CaseInsensitive) == 0)
            found << qint64(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

bool IsRunning(qint64 pid) {
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // Access denied means the process exists but belongs beyond our rights, so it counts as
    // running.
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // decides.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
} // namespace RunningProgram
