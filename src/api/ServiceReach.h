#pragma once

#include <QAbstractSocket>
#include <QNetworkReply>

// Whether a failed exchange means the service could not be reached, or that it answered and
// refused. Only the first is worth waiting for: a shop computer often starts before its network,
// and a gateway answers for a service that is being deployed. The HTTP status decides whenever
// there is one; a failure below HTTP is the service out of reach, unless it is a certificate
// that is not trusted.
namespace ServiceReach {
// 408, 425, 429 and every 5xx: come back later. Any other status of 400 and above is a refusal.
bool UnreachableStatus(int httpStatus);
bool Unreachable(QNetworkReply::NetworkError error, int httpStatus);
// A failure below HTTP of a socket (no status came).
bool Unreachable(QAbstractSocket::SocketError error);
} // namespace ServiceReach
