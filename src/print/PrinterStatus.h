#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What a receipt printer says of itself through the real-time status requests of ESC/POS
// (DLE EOT n): n = 1 the printer, n = 2 the cause of being offline, n = 4 the paper sensor.
// NoAnswer is a printer gone silent after it answered on its line (the print queue's finding).
// Paused is a spooler queue that does not print now: stopped, refusing jobs, or its spooler gone.
enum class TPrinterState {
    Unknown,
    Ready,
    NearEnd,
    PaperEnd,
    CoverOpen,
    Offline,
    Error,
    NoAnswer,
    Paused
};

// The three requests, in the order their answers are read.
QList<QByteArray> PrinterStatusRequests();
// The state from the answers to n = 1, 2 and 4; a missing answer or noise is Unknown.
TPrinterState DecodePrinterStatus(const QByteArray& answers);
// Paper end, cover open, offline, error, no answer and a paused queue hold the receipts until
// it is ready.
bool HoldsReceipts(TPrinterState state);
// The words the widget and the notice use; empty text for a state that shows nothing.
QString PrinterStateText(TPrinterState state);
// For the trace.
QString PrinterStateName(TPrinterState state);
