#pragma once

#include "HttpMessage.h"

#include <QObject>
#include <QPointer>

class QTcpSocket;
class QTimer;

// One client connection of a listener: reads one HTTP/1.1 request (Content-Length or chunked
// body) and sends one answer, then closes; with keep-alive on, a whole answer leaves the
// connection open for the client's next request unless it asked to close. An upgrade hands
// the socket on instead.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 30000;

    HttpConnection(QTcpSocket* socket, const QString& role, QObject* parent = nullptr);

    QString role() const { return listenerRole; }
    void setKeepAlive(bool on) { keepAlive = on; }
    const HttpRequest& request() const { return req; }

    // Sends the answer now, or after delayMs.
    void respond(const HttpResponse& response, int delayMs = 0);
    // Sends the whole answer stepBytes at a time, one step every stepMs, then closes: a host
    // that drips its answer or crawls.
    void respondPaced(const HttpResponse& response, qsizetype stepBytes, int stepMs);
    // Sends the head and half the body, then closes: an answer cut off by a lost connection.
    void respondCut(const HttpResponse& response);
    // Closes without an answer.
    void hangUp();
    // Gives the socket away (to a WebSocket) and ends this connection.
    QTcpSocket* takeSocket();

signals:
    void requestReady(HttpConnection* connection);

private:
    void onReadyRead();
    bool parseHead();
    bool parseBody();
    void fail(int status, const QByteArray& reason);
    void write(const QByteArray& data, bool keep = false);
    void nextRequest();
    static QByteArray head(const HttpResponse& response, qsizetype bodySize, bool keep = false);

    QPointer<QTcpSocket> socket;
    QString listenerRole;
    QByteArray buffer;
    HttpRequest req;
    bool headDone = false;
    bool done = false;
    bool keepAlive = false;
    qsizetype bodyStart = 0;
    QTimer* idle = nullptr;
};
