/*
 * Sets a file's or folder's modification time through the Win32 API, turning a Qt date into a
 * FILETIME.
 */
#include "common/TestUtil.h"

#include <QDir>

#include <windows.h>

namespace TestUtil {
bool setModified(const QString& path, const QDateTime& when) {
    // FILE_FLAG_BACKUP_SEMANTICS opens folders too.
    const QString native = QDir::toNativeSeparators(path);
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // 100 ns steps since 1601.
    const qint64 ticks = (when.toMSecsSinceEpoch() + 11644473600000LL) * 10000LL;
    // FILETIME takes the count as two 32-bit halves; 1970-01-01 UTC is 116444736000000000 ticks.
    FILETIME ft{DWORD(ticks & 0xFFFFFFFF), DWORD(quint64(ticks) >> 32)};
    // The null pointer leaves the creation time alone; last access and last write both become
    // when.
    const bool ok = SetFileTime(h, nullptr, &ft, &ft) != 0;
    CloseHandle(h);
    return ok;
}
} // namespace TestUtil
