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

bool ServiceReach::UnreachableStatus(int httpStatus) {
    // A gateway answers 5xx while the service behind it is down or being deployed; 429 and 503
    // come with the time to come back, 408 and 425 ask for the same request again.
    return httpStatus == 408 || httpStatus == 425 || httpStatus == 429 || httpStatus >= 500;
}

bool ServiceReach::Unreachable(QNetworkReply::NetworkError error, int httpStatus) {
    if (httpStatus >= 400)
        return UnreachableStatus(httpStatus);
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

bool ServiceReach::Unreachable(QAbstractSocket::SocketError error) {
    return unreachableSocket(error);
}
