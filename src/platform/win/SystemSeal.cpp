/*
 * Encrypts and decrypts bytes with the Windows data protection API under the current user's
 * account. Both directions wrap the input with blobOf and collect the output with take; on failure
 * the result stays untouched and error, which must not be null, gets the system's text.
 */
#include "platform/SystemSeal.h"

#include <windows.h>

#include <dpapi.h>

namespace {
QString lastError() {
    // Read first, since later calls can overwrite the thread's last error.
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

// The blob borrows the bytes of b, which must outlive it.
DATA_BLOB blobOf(const QByteArray& b) {
    return {DWORD(b.size()), reinterpret_cast<BYTE*>(const_cast<char*>(b.constData()))};
}

// Copies the system's buffer, then wipes it before freeing, as after Open it holds the plain text.
QByteArray take(DATA_BLOB& b) {
    QByteArray out(reinterpret_cast<const char*>(b.pbData), qsizetype(b.cbData));
    SecureZeroMemory(b.pbData, b.cbData);
    LocalFree(b.pbData);
    return out;
}
} // namespace

namespace SystemSeal {
// For the current user (no CRYPTPROTECT_LOCAL_MACHINE), never asking the desktop anything.
bool Seal(const QByteArray& plain, QByteArray* sealed, QString* error) {
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"BrivantaOrder", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        *error = lastError();
        return false;
    }
    *sealed = take(out);
    return true;
}

bool Open(const QByteArray& sealed, QByteArray* plain, QString* error) {
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        *error = lastError();
        return false;
    }
    *plain = take(out);
    return true;
}
} // namespace SystemSeal
