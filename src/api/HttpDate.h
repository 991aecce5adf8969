#pragma once

#include <QByteArray>
#include <QDateTime>

// The dates of HTTP headers (Date, Retry-After), all in GMT.
namespace HttpDate {
// Any of the three forms HTTP/1.1 accepts (RFC 9110 5.6.7), as a UTC time; invalid when the
// text is none of them. The form every sender uses is read without the locale's parser, which
// asks the time zone many times over and runs on every answer.
QDateTime Parse(const QByteArray& text);
} // namespace HttpDate
