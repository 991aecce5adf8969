#pragma once

#include <QByteArray>

// Cuts the printer's byte stream into receipts: a receipt ends with its cut command. Bytes
// may come in any pieces; a control sequence split between two pieces is seen whole.
class ReceiptCutter {
public:
    // Without a cut, this many bytes are handed on as one receipt, so memory stays bounded.
    static constexpr qsizetype kMaxReceiptBytes = 4 * 1024 * 1024;

    void feed(const QByteArray& bytes);
    // The next whole receipt (cut command included), or false when none is complete yet.
    bool next(QByteArray* receipt);
    // What came after the last cut.
    QByteArray pending() const { return buffer; }

private:
    QByteArray buffer;
    // Bytes of buffer already scanned without finding a cut.
    qsizetype scanned = 0;
};
