#pragma once

#include <QByteArray>
#include <QString>

// Reading what a receipt printer is sent: the ESC/POS control sequences the notifier and
// common printers use, and the receipt as terminal text.
namespace EscPos {
// Bytes of the control sequence that begins at i (ESC, GS or FS and its parameters): 0 when
// none begins there, -1 when it runs past the end of data (more bytes are to come).
qsizetype sequenceLength(const QByteArray& data, qsizetype i);
// True when the sequence at i cuts the paper (ESC i, ESC m, GS V).
bool isCut(const QByteArray& data, qsizetype i);
// The receipt's text in UTF-8 terms: CP949 decoded, control sequences left out, tabs
// expanded to the stops the receipt set, trailing blanks and blank lines dropped.
QString toText(const QByteArray& receipt);
} // namespace EscPos
