#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

// The server end of one order socket (RFC 6455): sends text or binary messages, whole or in
// fragments, answers pings and close frames, and can close cleanly or drop the connection.
class WsConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFrameBytes = 1024 * 1024;

    WsConnection(QTcpSocket* socket, const QString& shopId, const QByteArray& rest,
                 QObject* parent = nullptr);

    QString shopId() const { return shop; }
    bool isOpen() const;

    void sendText(const QByteArray& utf8);
    void sendBinary(const QByteArray& data);
    // The message in parts continuation frames (at least one).
    void sendSplit(const QByteArray& utf8, int parts);
    // Sends a close frame and closes once the client answers (or at once after a while).
    void closeClean(quint16 code);
    // Ends the TCP connection without a close frame, as a lost network would.
    void drop();
    // Off: pings get no pong, as behind a half-open connection.
    void setAnswerPings(bool on) { answerPings = on; }

    // The accept key of a handshake.
    static QByteArray acceptKey(const QByteArray& key);

signals:
    void ended(WsConnection* connection);
    // The client sent a close frame with this code (1005 when it carried none).
    void closeReceived(int code);

private:
    void onReadyRead();
    void sendFrame(quint8 opcode, const QByteArray& payload, bool fin = true);
    void finish();

    QPointer<QTcpSocket> socket;
    QString shop;
    QByteArray buffer;
    bool closing = false;
    bool finished = false;
    bool answerPings = true;
};
