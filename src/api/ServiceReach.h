#pragma once

#include <QAbstractSocket>
#include <QNetworkReply>

// Whether a failed exchange means the service could not be reached (no network, name not
// resolved, connection refused or reset, time-out, a gateway whose service is down) or that it
// answered and refused (an HTTP 4xx, a refused handshake, a certificate not trusted). Only the
// first is worth waiting for: a shop computer often starts before its network.
namespace ServiceReach {
bool Unreachable(QNetworkReply::NetworkError error, int httpStatus);
// handshakeRefused: the connection stood, and the socket's upgrade was answered with a refusal.
bool Unreachable(QAbstractSocket::SocketError error, bool handshakeRefused);
} // namespace ServiceReach
