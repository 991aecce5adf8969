/*
 * Parses the server's byte stream incrementally, so Feed may be given pieces cut at any point: the
 * fields carry the position between calls. Bytes pass from the upgrade's answer to alternating
 * frame heads and payloads, with frameHead judging each head and frameEnd settling each frame. A
 * fault is only recorded, and parsing goes on, so a later close frame is still noticed.
 */
#include "dm/FrameWatch.h"

#include <QtEndian>

namespace {
constexpr int kOpContinue = 0x0;
constexpr int kOpText = 0x1;
constexpr int kOpBinary = 0x2;
constexpr int kOpClose = 0x8;
// What a frame head needs: two bytes, then the extended length, then a mask key.
qint64 HeadSize(const QByteArray& h) {
    if (h.size() < 2)
        return 2;
    const int len7 = quint8(h[1]) & 0x7f;
    const qint64 ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
    const qint64 mask = (quint8(h[1]) & 0x80) ? 4 : 0;
    return 2 + ext + mask;
}
} // namespace

void TFrameWatch::Reset() {
    *this = TFrameWatch(limit);
}

void TFrameWatch::Feed(const QByteArray& bytes) {
    qint64 at = 0;
    const qint64 size = bytes.size();
    while (at < size) {
        if (inHead) {
            // The upgrade's answer ends at its first empty line; frames follow at once.
            head.append(bytes[at++]);
            if (head.endsWith("\r\n\r\n")) {
                inHead = false;
                head.clear();
            } else if (head.size() > 64 * 1024) {
                // The last four bytes suffice to recognise a terminator split across the cut.
                head = head.right(4);
            }
            continue;
        }
        if (payloadLeft > 0) {
            const qint64 take = qMin(payloadLeft, size - at);
            if (payloadWanted)
                payload.append(bytes.constData() + at, take);
            at += take;
            payloadLeft -= take;
            if (payloadLeft == 0)
                frameEnd();
            continue;
        }
        head.append(bytes[at++]);
        // HeadSize grows once the second byte is known: an unmasked length of 126 moves the target
        // from 2 to 4.
        if (head.size() == HeadSize(head))
            frameHead();
    }
}

void TFrameWatch::frameHead() {
    const quint8 b0 = quint8(head[0]);
    const quint8 b1 = quint8(head[1]);
    fin = b0 & 0x80;
    opcode = b0 & 0x0f;
    const int len7 = b1 & 0x7f;
    qint64 length = len7;
    if (len7 == 126)
        length = qFromBigEndian<quint16>(head.constData() + 2);
    else if (len7 == 127)
        length = qint64(qFromBigEndian<quint64>(head.constData() + 2) & 0x7fffffffffffffffULL);
    head.clear();
    if (b1 & 0x80)
        fail(1002, QStringLiteral("a masked frame from the server (opcode %1)").arg(opcode));
    if (opcode == kOpText || opcode == kOpBinary || opcode == kOpContinue) {
        // Continuations add to the sum, and control frames between fragments leave it alone. With
        // a 1 MiB limit, two 600 KiB fragments fail at the second head, before its payload.
        if (opcode != kOpContinue)
            messageBytes = 0;
        messageBytes += length;
        if (messageBytes > limit)
            fail(1009, QStringLiteral("a message of more than %1 bytes (%2 so far)")
                           .arg(limit)
                           .arg(messageBytes));
    }
    payloadWanted = opcode == kOpClose;
    payload.clear();
    payloadLeft = length;
    // Feed ends a frame only after consuming payload, so an empty one must end here.
    if (length == 0)
        frameEnd();
}

void TFrameWatch::frameEnd() {
    if (opcode == kOpClose) {
        closeSeen = true;
        closeCode = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005;
    } else if (fin && opcode < 0x8) {
        ++messages;
    }
    payloadWanted = false;
}

void TFrameWatch::fail(int code, const QString& what) {
    if (fault.code)
        return;
    fault.code = code;
    fault.what = what;
    // Frozen before the faulty frame can end, so its message is not counted.
    soundMessages = messages;
}
