#pragma once

#include "print/PrinterStatus.h"

#include <QString>

// Whether the shop's printer can be asked for its status (the printer thread asks): a serial
// port or a device file that is a character device. Spooler queues and plain files are not.
bool CanAskPrinterStatus(const QString& printerName);
// Changes whenever the printer's line is to be opened anew (serial settings loaded, a
// failure); 0 for a device file.
quint64 PrinterLineGeneration(const QString& printerName);
