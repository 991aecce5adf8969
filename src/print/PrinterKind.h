#pragma once

#include <QString>

// How a printer name is reached. The one rule for the whole program: a name beginning with
// "COM", "tty", "/dev/tty", "/dev/pts/" or "/dev/serial/" is a serial port; one beginning with
// "LPT" or "/" is a device file; every other name, the empty one included, is a spooler queue. The
// tests are case-sensitive.
enum class TPrinterKind { Serial, Device, Spooler };

TPrinterKind PrinterKind(const QString& printerName);

// The file the device route opens: LPTn is /dev/lp<n-1>, a path is itself. Empty text for an
// "LPT" name that is not LPT followed by a port number.
QString PrinterDevicePath(const QString& printerName);
