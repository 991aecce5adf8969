#pragma once

#include "print/PrinterStatus.h"

#include <QString>

// Asking the shop's printer for its status: a serial port (through ISerialPrintPort) or a
// device file that is a character device. Spooler queues and plain files are not asked.
bool CanAskPrinterStatus(const QString& printerName);
// Sends the three requests, each answer awaited at most timeoutMs; Unknown when the printer
// does not answer or answers noise.
TPrinterState AskPrinterStatus(const QString& printerName, int timeoutMs);
// Changes whenever the printer's line is to be opened anew (serial settings loaded, a
// failure); 0 for a device file.
quint64 PrinterLineGeneration(const QString& printerName);
