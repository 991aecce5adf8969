/*
 * Turns the bytes of one client socket into requests and writes the answers back. Received bytes
 * gather in a buffer until head and body are complete; then requestReady passes the connection to
 * its owner, which answers, hangs up or takes the socket. The done flag bars further reading from
 * then until a kept-open answer resets the state for the next request. An idle timer drops a
 * client that takes too long to complete a request.
 */
#include "HttpConnection.h"

#include <memory>

#include "HttpRequestParser.h"

#include <QDateTime>
#include <QLocale>

#include <QTcpSocket>
#include <QTimer>

namespace {
QByteArray reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 425:
        return "Too Early";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}
} // namespace

HttpConnection::HttpConnection(QTcpSocket* s, const QString& role, QObject* parent)
    : QObject(parent), socket(s), listenerRole(role) {
    s->setParent(this);
    idle = new QTimer(this);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, &HttpConnection::hangUp);
    idle->start(kIdleMs);
    connect(s, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(s, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Bytes that came before the connect above may raise no further readyRead. The zero timer puts
    // the read off until the creator has set keep-alive and connected requestReady.
    if (s->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::onReadyRead() {
    if (!socket || done)
        return;
    buffer += socket->readAll();
    // False means that more bytes are needed or that a refusal has already been sent; both end
    // this round. headDone spares a long body a new head parse with each packet.
    if (!headDone && !parseHead())
        return;
    if (!parseBody())
        return;
    // This and the timer stop must precede the signal: a handler may answer within it, and a
    // kept-open answer clears done and restarts the timer.
    done = true;
    idle->stop();
    emit requestReady(this);
}

bool HttpConnection::parseHead() {
    HttpRequestParser::Refusal refusal;
    switch (HttpRequestParser::ParseHead(buffer, req, &bodyStart, &refusal)) {
    case HttpRequestParser::Result::Incomplete:
        return false;
    case HttpRequestParser::Result::Failed:
        fail(refusal.status, refusal.reason);
        return false;
    case HttpRequestParser::Result::Complete:
        break;
    }
    headDone = true;
    return true;
}

bool HttpConnection::parseBody() {
    HttpRequestParser::Refusal refusal;
    switch (HttpRequestParser::ParseBody(buffer, bodyStart, req, &refusal)) {
    case HttpRequestParser::Result::Incomplete:
        return false;
    case HttpRequestParser::Result::Failed:
        fail(refusal.status, refusal.reason);
        return false;
    case HttpRequestParser::Result::Complete:
        break;
    }
    return true;
}

void HttpConnection::fail(int status, const QByteArray& reason) {
    done = true;
    // What follows a broken request cannot be told apart from a next one.
    keepAlive = false;
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain";
    r.body = reason + "\n";
    respond(r);
}

// The size comes apart from the body so that respondCut can announce more than it sends.
QByteArray HttpConnection::head(const HttpResponse& r, qsizetype bodySize, bool keep) {
    QByteArray h = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonOf(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        h += "Content-Type: " + r.contentType + "\r\n";
    for (const auto& [name, value] : r.headers)
        h += name + ": " + value + "\r\n";
    // As every server does: clients read the service's time from it.
    h += "Date: " +
         QLocale::c()
             .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
             .toLatin1() +
         " GMT\r\n";
    h += "Content-Length: " + QByteArray::number(bodySize) +
         (keep ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    return h;
}

// disconnectFromHost closes only after the pending bytes have gone out, so the answer just written
// still arrives whole.
void HttpConnection::write(const QByteArray& data, bool keep) {
    if (!socket)
        return;
    socket->write(data);
    if (keep)
        nextRequest();
    else
        socket->disconnectFromHost();
}

void HttpConnection::nextRequest() {
    // Must be taken before req is reset: rest may hold the start of the client's next request.
    buffer = req.rest;
    req = HttpRequest();
    headDone = false;
    done = false;
    bodyStart = 0;
    idle->start(kIdleMs);
    if (!buffer.isEmpty())
        QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::respond(const HttpResponse& response, int delayMs) {
    idle->stop();
    if (delayMs > 0) {
        // Bound to this connection, the timer dies with it, so a delayed answer is dropped when
        // the client has left.
        QTimer::singleShot(delayMs, this, [this, response] { respond(response, 0); });
        return;
    }
    const bool keep = keepAlive && req.header("connection").toLower() != "close";
    write(head(response, response.body.size(), keep) + response.body, keep);
}

// The head is dripped too. With 10 bytes in all and a step of 4, the writes are 4, 4 and 2, and
// the tick after them closes. stepBytes must be above zero, or the rest never runs out.
void HttpConnection::respondPaced(const HttpResponse& response, qsizetype stepBytes, int stepMs) {
    idle->stop();
    done = true;
    // Shared because connect keeps its own copy of the step lambda; both copies must consume the
    // same bytes.
    auto rest = std::make_shared<QByteArray>(head(response, response.body.size()) + response.body);
    auto* pace = new QTimer(this);
    const auto step = [this, rest, stepBytes, pace] {
        if (!socket || rest->isEmpty()) {
            pace->stop();
            if (socket)
                socket->disconnectFromHost();
            return;
        }
        socket->write(rest->left(stepBytes));
        rest->remove(0, qMin(stepBytes, rest->size()));
    };
    connect(pace, &QTimer::timeout, this, step);
    // Started before the first step, so that a step finding the socket gone can stop it for good.
    pace->start(qMax(1, stepMs));
    step();
}

// A 10-byte body is announced with Content-Length 10, but only 5 bytes follow before the close.
void HttpConnection::respondCut(const HttpResponse& response) {
    idle->stop();
    write(head(response, response.body.size()) + response.body.left(response.body.size() / 2));
}

// Also the idle timer's target. abort discards unsent bytes, unlike the orderly close in write.
void HttpConnection::hangUp() {
    done = true;
    if (socket)
        socket->abort();
    deleteLater();
}

// Ownership passes to the caller: without clearing the parent, deleting this connection would
// delete the socket as well. Deletion is deferred, so a handler still inside requestReady can go
// on using the request.
QTcpSocket* HttpConnection::takeSocket() {
    QTcpSocket* s = socket;
    idle->stop();
    if (s) {
        disconnect(s, nullptr, this, nullptr);
        s->setParent(nullptr);
    }
    socket = nullptr;
    deleteLater();
    return s;
}
