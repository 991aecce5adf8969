#pragma once

#include <QByteArray>
#include <QString>

// The receipt code page. Text goes out as CP949 bytes whatever the system locale is; a
// character CP949 lacks becomes one "?". Control characters (NUL included) pass unchanged.
namespace Cp949 {
QByteArray Encode(const QString& text);
// Bytes back to text for the logs; a byte sequence that is not CP949 becomes "?".
QString Decode(const QByteArray& bytes);
} // namespace Cp949
