/*
 * Runs a small HTTP server on its own thread, recording each complete request and answering it
 * with 200. The constructor waits until the port is known; the destructor sets stop and joins the
 * thread. Requests are handled one at a time, and mutex guards the lists shared with the getters.
 */
#include "common/ReportServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>

namespace {
bool complete(const QByteArray& buffer) {
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Without a Content-Length the blank line completes the request. With end at 60 and a length
    // of 5, 69 bytes are needed.
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(end).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    return buffer.size() >= end + 4 + length;
}
} // namespace

ReportServer::ReportServer() {
    thread = std::thread([this] { run(); });
    std::unique_lock lock(mutex);
    started.wait(lock, [this] { return port != 0; });
}

ReportServer::~ReportServer() {
    stop = true;
    thread.join();
}

QStringList ReportServer::paths() const {
    std::lock_guard lock(mutex);
    return pathList;
}

QList<QByteArray> ReportServer::bodies() const {
    std::lock_guard lock(mutex);
    return bodyList;
}

QStringList ReportServer::logs() const {
    QStringList out;
    for (const QByteArray& body : bodies()) {
        // QUrlQuery does not read '+' as a space, so it is replaced before decoding; a real plus
        // arrives as %2B and survives.
        const QUrlQuery form(QString::fromLatin1(body).replace(QLatin1Char('+'), QLatin1Char(' ')));
        out << form.queryItemValue(QStringLiteral("log"), QUrl::FullyDecoded);
    }
    return out;
}

void ReportServer::run() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    {
        std::lock_guard lock(mutex);
        port = server.serverPort();
    }
    started.notify_all();
    while (!stop) {
        // The short wait lets the loop notice stop.
        if (!server.waitForNewConnection(20))
            continue;
        std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
        QByteArray buffer;
        while (!complete(buffer) && s->waitForReadyRead(5000))
            buffer += s->readAll();
        if (!complete(buffer))
            continue;
        const int end = buffer.indexOf("\r\n\r\n");
        {
            // Recorded before the answer goes out, so a client that has its reply finds the
            // request listed.
            std::lock_guard lock(mutex);
            pathList << QString::fromLatin1(buffer.left(end).split(' ').value(1));
            bodyList << buffer.mid(end + 4);
        }
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
        s->waitForBytesWritten(5000);
        s->disconnectFromHost();
    }
}
