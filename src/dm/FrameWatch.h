#pragma once

#include <QByteArray>
#include <QString>

// Reads the frame heads of what the order socket's server sends, beside Qt's web socket, which
// takes a masked frame from a server and keeps a message's growing size to itself. It sees every
// byte once, in order, from the upgrade's answer on; it copies no payload but a close frame's.
class TFrameWatch {
public:
    struct Fault {
        int code = 0; // the close code the client answers with, 0 while none
        QString what; // what failed, for the error log
    };

    explicit TFrameWatch(qint64 maxMessageBytes) : limit(maxMessageBytes) {}
    void Reset();
    // The bytes that followed the last ones fed.
    void Feed(const QByteArray& bytes);

    const Fault& FirstFault() const { return fault; }
    // Whole data messages before the first fault (all of them while there is none).
    qint64 SoundMessages() const { return fault.code ? soundMessages : messages; }
    bool CloseSeen() const { return closeSeen; }
    int CloseCode() const { return closeCode; }

private:
    void frameHead();
    void frameEnd();
    void fail(int code, const QString& what);

    qint64 limit;
    bool inHead = true; // the upgrade's answer head is still being read
    QByteArray head;    // the bytes of the current HTTP or frame head
    qint64 payloadLeft = 0;
    bool payloadWanted = false; // a close frame's payload is kept
    QByteArray payload;
    int opcode = 0;
    bool fin = false;
    qint64 messageBytes = 0;
    qint64 messages = 0;
    qint64 soundMessages = 0;
    bool closeSeen = false;
    int closeCode = 0;
    Fault fault;
};
