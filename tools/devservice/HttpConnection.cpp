#include "HttpConnection.h"

#include <QDateTime>
#include <QLocale>

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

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
    if (s->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::onReadyRead() {
    if (!socket || done)
        return;
    buffer += socket->readAll();
    if (!headDone && !parseHead())
        return;
    if (!parseBody())
        return;
    done = true;
    idle->stop();
    emit requestReady(this);
}

bool HttpConnection::parseHead() {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxHeaderBytes)
            fail(431, "header too large");
        return false;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        fail(400, "bad request line");
        return false;
    }
    req.method = first[0];
    const QUrl url(QStringLiteral("http://service") + QString::fromLatin1(first[1]));
    req.path = url.path(QUrl::FullyEncoded);
    req.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    headDone = true;
    bodyStart = end + 4;
    return true;
}

bool HttpConnection::parseBody() {
    if (req.header("transfer-encoding").toLower().contains("chunked")) {
        QByteArray body;
        qsizetype pos = bodyStart;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qsizetype size =
                buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || body.size() + size > kMaxBodyBytes) {
                fail(ok ? 413 : 400, "bad chunk");
                return false;
            }
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            if (size == 0) {
                // Trailers end with an empty line.
                const qsizetype trailerEnd = buffer.indexOf("\r\n", lineEnd + 2);
                if (trailerEnd < 0)
                    return false;
                req.body = body;
                req.rest = buffer.mid(trailerEnd + 2);
                return true;
            }
            body += buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    }
    bool ok = true;
    const QByteArray lengthText = req.header("content-length");
    const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
        fail(ok ? 413 : 400, "bad length");
        return false;
    }
    if (buffer.size() - bodyStart < length)
        return false;
    req.body = buffer.mid(bodyStart, length);
    req.rest = buffer.mid(bodyStart + length);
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
        QTimer::singleShot(delayMs, this, [this, response] { respond(response, 0); });
        return;
    }
    const bool keep = keepAlive && req.header("connection").toLower() != "close";
    write(head(response, response.body.size(), keep) + response.body, keep);
}

void HttpConnection::respondCut(const HttpResponse& response) {
    idle->stop();
    write(head(response, response.body.size()) + response.body.left(response.body.size() / 2));
}

void HttpConnection::hangUp() {
    done = true;
    if (socket)
        socket->abort();
    deleteLater();
}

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
