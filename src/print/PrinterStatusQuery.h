#pragma once

#include "print/PrinterStatus.h"

#include <QString>

// Whether the shop's printer can be asked for its status (the printer thread asks): a serial
// port, a device file that is a character device, or a spooler queue (whether it prints now).
// Plain files are not.
bool CanAskPrinterStatus(const QString& printerName);
// How often an idle print queue asks a spooler queue: the spooler answers at no cost to anyone,
// and a stopped queue shows within seconds (a serial port is asked far less often).
constexpr int kSpoolerAskMs = 5000;
// Changes whenever the printer's line is to be opened anew (serial settings loaded, a
// failure); 0 for a device file.
quint64 PrinterLineGeneration(const QString& printerName);
