/*
 * Replaces or moves files so that a reader of the target meets the old content or the new, not a
 * half-written mix. Replace() makes the folder, writes and flushes a temporary file, runs the
 * caller's hook and only then renames. A failure before the rename leaves the target as it was,
 * and the temporary file is deleted on each failing path after its creation.
 */
#include "platform/DurableFile.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

// Windows: a temporary file beside the old one, written through and flushed, then moved over it
// with MOVEFILE_WRITE_THROUGH. Files in the user's profile are the user's own by their folder's
// permissions, so ownerOnly needs nothing more here.
namespace {
QString lastError() {
    // Read before any other call, since later system calls may overwrite the thread's error code.
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString out =
        text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return out;
}

// The pointer belongs to the string's own buffer, so it is good only while that string lives
// unchanged.
const wchar_t* wide(const QString& s) {
    return reinterpret_cast<const wchar_t*>(s.utf16());
}
} // namespace

namespace DurableFile {
bool Replace(const QString& path, const QByteArray& content, bool, void (*beforeReplace)(),
             QString* error) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    const QString target = QDir::toNativeSeparators(path);
    HANDLE file = INVALID_HANDLE_VALUE;
    QString tmp;
    // CREATE_NEW refuses an existing name, so a clash moves on to the next number, up to 16 tries;
    // any other error ends the loop at once.
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        tmp =
            target +
            QStringLiteral(".%1-%2.tmp").arg(GetCurrentProcessId()).arg(GetTickCount64() + attempt);
        file = CreateFileW(wide(tmp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("cannot create a temporary file in %1: %2").arg(dir, lastError());
        return false;
    }
    const char* p = content.constData();
    qsizetype left = content.size();
    bool written = true;
    while (written && left > 0) {
        DWORD n = 0;
        // WriteFile takes a 32-bit length, so content goes out in pieces of at most 1 MiB: 2.5 MiB
        // takes three full writes. Empty content skips the loop and leaves an empty file.
        written = WriteFile(file, p, DWORD(qMin<qsizetype>(left, 1 << 20)), &n, nullptr) != 0;
        p += n;
        left -= n;
    }
    written = written && FlushFileBuffers(file);
    // Saved here because CloseHandle and DeleteFileW could change the last error. The handle must
    // be closed before the file can be deleted or moved, as it was opened without sharing.
    const QString writeError = written ? QString() : lastError();
    CloseHandle(file);
    if (!written) {
        *error = QStringLiteral("cannot write %1: %2").arg(tmp, writeError);
        DeleteFileW(wide(tmp));
        return false;
    }
    // At this point the new content is flushed under its temporary name while the target is still
    // untouched.
    if (beforeReplace)
        beforeReplace();
    if (!MoveFileExW(wide(tmp), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = QStringLiteral("cannot replace %1: %2").arg(path, lastError());
        DeleteFileW(wide(tmp));
        return false;
    }
    return true;
}

bool MoveOver(const QString& from, const QString& to, QString* why) {
    // Windows replaces the target in one step and copies across volumes itself.
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(source.utf16()),
                    reinterpret_cast<const wchar_t*>(target.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return true;
    *why = QStringLiteral("error ") + QString::number(GetLastError());
    return false;
}
} // namespace DurableFile
