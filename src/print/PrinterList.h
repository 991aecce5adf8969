#pragma once

#include <QStringList>

// The printer choices: the serial ports of the machine, then for each spooler queue the name
// that reaches it (the queue of a USB printer, the port of a serial or parallel one).
QStringList GetPrinterList();

// The entry for a queue with this device URI, or empty text when it gives none.
QString PrinterListEntry(const QString& queueName, const QString& deviceUri);
