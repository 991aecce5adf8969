/*
 * Runs the server side of a WebSocket once the handshake is done. Outgoing messages are framed by
 * sendFrame, while onReadyRead collects incoming bytes and takes complete frames off the front of
 * buffer. A closing handshake may start on either side, and closing makes sure this end sends only
 * one close frame. Socket loss and drop both lead to finish, which announces the end and schedules
 * the object's deletion.
 */
#include "WsConnection.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace {
enum Opcode : quint8 { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };
}

WsConnection::WsConnection(QTcpSocket* s, const QString& shopId, const QByteArray& rest,
                           QObject* parent)
    : QObject(parent), socket(s), shop(shopId), buffer(rest) {
    s->setParent(this);
    connect(s, &QTcpSocket::readyRead, this, &WsConnection::onReadyRead);
    connect(s, &QTcpSocket::disconnected, this, &WsConnection::finish);
    // Bytes that arrived together with the handshake have already been read from the socket, so
    // readyRead may not fire for them. The zero timer handles them from the event loop, after the
    // creator has had a chance to connect signals.
    if (!buffer.isEmpty())
        QTimer::singleShot(0, this, &WsConnection::onReadyRead);
}

QByteArray WsConnection::acceptKey(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

bool WsConnection::isOpen() const {
    return socket && !closing && !finished && socket->state() == QAbstractSocket::ConnectedState;
}

void WsConnection::sendFrame(quint8 opcode, const QByteArray& payload, bool fin) {
    if (!socket)
        return;
    QByteArray frame;
    frame.append(char((fin ? 0x80 : 0x00) | opcode));
    const qsizetype n = payload.size();
    // The length takes the shortest of three forms: up to 125 in the byte itself, up to 65535 as
    // 126 plus two bytes, beyond that as 127 plus eight. A payload of 300 is sent as 126, 0x01,
    // 0x2C. The mask bit stays clear, as servers do not mask.
    if (n < 126) {
        frame.append(char(n));
    } else if (n <= 0xffff) {
        frame.append(char(126));
        uchar len[2];
        qToBigEndian<quint16>(quint16(n), len);
        frame.append(reinterpret_cast<const char*>(len), 2);
    } else {
        frame.append(char(127));
        uchar len[8];
        qToBigEndian<quint64>(quint64(n), len);
        frame.append(reinterpret_cast<const char*>(len), 8);
    }
    socket->write(frame + payload);
}

void WsConnection::sendText(const QByteArray& utf8) {
    sendFrame(Text, utf8);
}

void WsConnection::sendBinary(const QByteArray& data) {
    sendFrame(Binary, data);
}

void WsConnection::sendSplit(const QByteArray& utf8, int parts) {
    // The count is limited to the number of bytes, and the step is rounded up: 10 ASCII bytes in 3
    // parts are cut at 4 and 8. Moving cuts past multi-byte characters can leave a later fragment
    // empty.
    parts = qBound(1, parts, qMax<int>(1, int(utf8.size())));
    const qsizetype step = (utf8.size() + parts - 1) / parts;
    // Cuts fall between characters: clients check each fragment's UTF-8.
    const auto boundary = [&](qsizetype pos) {
        while (pos < utf8.size() && (quint8(utf8[pos]) & 0xc0) == 0x80)
            ++pos;
        return qMin(pos, utf8.size());
    };
    qsizetype from = 0;
    for (int i = 0; i < parts; ++i) {
        const qsizetype to = i == parts - 1 ? utf8.size() : boundary((i + 1) * step);
        sendFrame(i == 0 ? Text : Continuation, utf8.mid(from, to - from), i == parts - 1);
        from = qMax(from, to);
    }
}

void WsConnection::closeClean(quint16 code) {
    if (!socket || closing)
        return;
    closing = true;
    uchar c[2];
    qToBigEndian<quint16>(code, c);
    sendFrame(Close, QByteArray(reinterpret_cast<const char*>(c), 2));
    // A client that never answers the close frame is disconnected after two seconds. The timer
    // belongs to this object, so it cannot fire once the object is deleted.
    QTimer::singleShot(2000, this, [this] {
        if (socket)
            socket->disconnectFromHost();
    });
}

void WsConnection::drop() {
    if (socket)
        socket->abort();
    finish();
}

void WsConnection::finish() {
    // abort can emit disconnected, which already runs this before drop calls it again; the flag
    // keeps ended to a single emission.
    if (finished)
        return;
    finished = true;
    emit ended(this);
    deleteLater();
}

void WsConnection::onReadyRead() {
    if (!socket)
        return;
    buffer += socket->readAll();
    // One read may hold several frames or only part of one. An incomplete frame stays in buffer
    // until more bytes arrive.
    for (;;) {
        if (buffer.size() < 2)
            return;
        const quint8 b0 = quint8(buffer[0]);
        const quint8 b1 = quint8(buffer[1]);
        const quint8 opcode = b0 & 0x0f;
        const bool masked = b1 & 0x80;
        qint64 length = b1 & 0x7f;
        qsizetype pos = 2;
        if (length == 126) {
            if (buffer.size() < 4)
                return;
            length =
                qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(buffer.constData() + 2));
            pos = 4;
        } else if (length == 127) {
            if (buffer.size() < 10)
                return;
            length = qint64(
                qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(buffer.constData() + 2)));
            pos = 10;
        }
        // Clients must mask their frames; anything else ends the connection.
        if (!masked || length < 0 || length > kMaxFrameBytes) {
            drop();
            return;
        }
        if (buffer.size() < pos + 4 + length)
            return;
        const QByteArray mask = buffer.mid(pos, 4);
        QByteArray payload = buffer.mid(pos + 4, length);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ mask[i % 4]);
        buffer.remove(0, pos + 4 + length);

        if (opcode == Ping) {
            if (answerPings)
                sendFrame(Pong, payload);
        } else if (opcode == Close) {
            emit closeReceived(
                payload.size() >= 2
                    ? qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(payload.constData()))
                    : 1005);
            // If this end began the close, the client's frame is the answer and gets no reply;
            // otherwise its code is echoed.
            if (!closing) {
                closing = true;
                sendFrame(Close, payload.left(2));
            }
            socket->disconnectFromHost();
            return;
        }
        // Text, binary and pong frames from the client are not used.
    }
}
