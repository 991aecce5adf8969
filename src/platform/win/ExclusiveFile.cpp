#include "platform/ExclusiveFile.h"

#include <QDir>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

// Windows: CREATE_NEW with no sharing is the exclusive, locked new file; the user's temporary
// folder is the user's own.
namespace {
QString systemError(const char* what) {
    return QLatin1String(what) + QStringLiteral(": error ") + QString::number(GetLastError());
}
} // namespace

namespace ExclusiveFile {
bool Create(const QString& path, QFile* file, QString* error) {
    const QString native = QDir::toNativeSeparators(path);
    const auto* name = reinterpret_cast<const wchar_t*>(native.utf16());
    if (!DeleteFileW(name) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        *error = systemError("cannot remove the old installer file");
        return false;
    }
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = systemError("cannot create the installer file");
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        *error = systemError("cannot create the installer file");
        CloseHandle(h);
        DeleteFileW(name);
        return false;
    }
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        _close(fd);
        DeleteFileW(name);
        return false;
    }
    return true;
}

bool Unused(const QString& path) {
    // A file still open for writing refuses a handle that shares nothing.
    const QString native = QDir::toNativeSeparators(path);
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    }
    CloseHandle(h);
    return true;
}

bool IsOwn(const QString&) {
    // The user's temporary folder is the user's own.
    return true;
}
} // namespace ExclusiveFile
