#include "api/ServiceReach.h"

namespace {
bool unreachableSocket(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}
} // namespace

bool ServiceReach::Unreachable(QNetworkReply::NetworkError error, int httpStatus) {
    // A gateway answers 5xx while the service behind it is down or starting.
    if (httpStatus >= 500)
        return true;
    if (httpStatus >= 400)
        return false;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    // An abort from Qt's side, such as its transfer timeout. Our own deadline, the answer-size
    // bound and the program's ending also abort a reply, but HttpsPost tells those apart
    // before it asks here.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

bool ServiceReach::Unreachable(QAbstractSocket::SocketError error, bool handshakeRefused) {
    return !handshakeRefused && unreachableSocket(error);
}
