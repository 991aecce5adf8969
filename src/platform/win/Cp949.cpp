#include "platform/Cp949.h"

#include <windows.h>

// The system's code page 949 (Unified Hangul Code), as the shops' Windows writes it.
namespace {
constexpr UINT kCodePage = 949;

// A character outside the Basic Multilingual Plane (none is in CP949) or a lone surrogate
// would become one "?" per UTF-16 unit; it becomes a single "?" first, as on Linux.
std::wstring basicPlane(const QString& text) {
    std::wstring out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.push_back(L'?');
            ++i;
        } else if (c.isSurrogate()) {
            out.push_back(L'?');
        } else {
            out.push_back(wchar_t(c.unicode()));
        }
    }
    return out;
}
} // namespace

namespace Cp949 {
QByteArray Encode(const QString& text) {
    if (text.isEmpty())
        return {};
    const std::wstring wide = basicPlane(text);
    const int n =
        WideCharToMultiByte(kCodePage, 0, wide.data(), int(wide.size()), nullptr, 0, "?", nullptr);
    if (n <= 0) {
        // No code page 949 on this system: keep ASCII, every other character becomes "?".
        QByteArray out;
        for (const wchar_t ch : wide)
            out.append(ch < 0x80 ? char(ch) : '?');
        return out;
    }
    QByteArray out(n, '\0');
    WideCharToMultiByte(kCodePage, 0, wide.data(), int(wide.size()), out.data(), n, "?", nullptr);
    return out;
}

QString Decode(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    const int n =
        MultiByteToWideChar(kCodePage, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (n <= 0)
        return QString::fromLatin1(bytes);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(kCodePage, 0, bytes.constData(), int(bytes.size()), wide.data(), n);
    QString text = QString::fromWCharArray(wide.data(), n);
    // The system's replacement for a sequence that is not CP949 becomes "?", as on Linux.
    text.replace(QChar(0xFFFD), QLatin1Char('?'));
    text.replace(QChar(0x30FB), QLatin1Char('?'));
    return text;
}
} // namespace Cp949
