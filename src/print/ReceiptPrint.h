#pragma once

#include "print/PrinterExchange.h"
#include "print/PrinterKind.h"
#include "print/PrinterList.h"
#include "print/ReceiptLayout.h"

#include <QByteArray>
#include <QString>

class QObject;
class TPrinterWorker;

// Printing a receipt on the shop's printer goes through the printer thread (PrinterExchange);
// the printer name picks the route (PrinterKind): the serial port ComPort of the data module, a
// device file, or a raw spooler job.

// A receipt the shop asked for by hand (a test print) on the printer thread: nothing waits for
// it; a failure is logged and the shop told, with context still there.
void PrintAsked(TPrinterWorker& worker, QObject* context, const QString& printerName,
                const QByteArray& receipt);

// The log line for a device file this user may not write: which group owns it and that the
// user must belong to it. Empty text when the refusal is not about permission.
QString DeviceAccessNote(const QString& path);
// The group a device this user may not open belongs to; empty when it may, or is not there.
QString DeviceAccessGroup(const QString& path);

// The texts the user sees. With a result whose device refused this user, the box's text is
// followed by a line saying which group the user must join (PrinterAccessLine).
QString PrintRetryQuestion();
QString PrintRetryQuestion(const TPrinterExchange::Result& r);
QString PrinterConnectFailedMessage();
QString PrinterConnectFailedMessage(const TPrinterExchange::Result& r);
QString PrinterAccessLine(const QString& group);
