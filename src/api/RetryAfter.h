#pragma once

#include <QByteArray>
#include <QDateTime>

// HTTP's Retry-After: when a service that answered 429 or 503 wants to be asked again.
namespace RetryAfter {
// Whether this status may carry a Retry-After the client honours.
bool Applies(int httpStatus);
// The wait the header asks for in ms (delay-seconds, or an HTTP date against now), before any
// bound; -1 when there is none or it cannot be read. A date in the past asks for 0.
qint64 ParseMs(const QByteArray& value, const QDateTime& now);
} // namespace RetryAfter
