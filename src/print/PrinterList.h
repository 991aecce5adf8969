#pragma once

#include "platform/IPrinterSystem.h"

#include <QStringList>

// The printer choices that need no spooler: the serial ports of the machine (their
// /dev/serial/by-id names first) and the USB printer devices. The spooler's queues, which the
// printer thread asks for, follow through AddQueueEntries.
QStringList LocalPrinterList();
// The queues' entries added to list (each logged), those it holds already left out.
void AddQueueEntries(QStringList& list, const QList<IPrinterSystem::Queue>& queues);

// The folder where the kernel puts USB printers without a spooler queue (/dev/usb); tests
// point it elsewhere. Empty text restores the system's.
void SetUsbPrinterFolder(const QString& folder);
QString UsbPrinterFolder();
// Every lp<n> device in that folder, as device-file printer names, by number.
QStringList UsbPrinterDevices();

// The entry for a queue with this device URI, or empty text when it gives none.
QString PrinterListEntry(const QString& queueName, const QString& deviceUri);
