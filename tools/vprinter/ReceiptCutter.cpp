/*
 * Scans the buffered bytes one control sequence at a time and remembers in scanned where it
 * stopped, so the next call resumes there with what has arrived since.
 */
#include "ReceiptCutter.h"

#include "EscPos.h"

void ReceiptCutter::feed(const QByteArray& bytes) {
    buffer += bytes;
}

bool ReceiptCutter::next(QByteArray* receipt) {
    qsizetype i = scanned;
    while (i < buffer.size()) {
        const qsizetype n = EscPos::sequenceLength(buffer, i);
        // An incomplete sequence stays unscanned until more bytes come.
        if (n < 0)
            break;
        if (n > 0 && EscPos::isCut(buffer, i)) {
            *receipt = buffer.left(i + n);
            buffer.remove(0, i + n);
            scanned = 0;
            return true;
        }
        i += n > 0 ? n : 1;
    }
    scanned = i;
    if (buffer.size() >= kMaxReceiptBytes) {
        *receipt = buffer;
        buffer.clear();
        scanned = 0;
        return true;
    }
    return false;
}
