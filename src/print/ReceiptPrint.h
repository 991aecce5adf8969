#pragma once

#include "print/PrinterKind.h"
#include "print/PrinterList.h"
#include "print/RawPrint.h"
#include "print/ReceiptLayout.h"
#include "shared/TOrderInfo.h"
#include "shared/TShop.h"

#include <QString>

class QObject;
class TPrinterWorker;

// Printing a receipt on the shop's printer. The printer name picks the route (PrinterKind):
// the serial port ComPort of the data module, a device file, or a raw spooler job.

// One copy of the order receipt on the printer of shop.PrinterName; true when it went out.
// *spoolerJob gets the number of the spooler job to watch, 0 on the other routes.
bool PrintOrder(const TOrderInfo& order, const TShop& shop, int* spoolerJob = nullptr);
// The test receipt on printerName (a serial test uses ComPort as it is set up now).
void PrintTest(const QString& printerName, const TShop& shop);
// A receipt the shop asked for by hand (a test print) on the printer thread: nothing waits for
// it; a failure is logged and the shop told, with context still there.
void PrintAsked(TPrinterWorker& worker, QObject* context, const QString& printerName,
                const QByteArray& receipt);

// Serial: on a failure the order route asks whether to print again; the test route tells.
bool ComPrintOrder(const TOrderInfo& order, const TShop& shop);
void ComPrintTest(const TShop& shop);
// Device file: the receipt and CR LF. A file that fails shows the printer notice on the order
// route and raises InOutError on the test route.
bool LptPrintOrder(const TOrderInfo& order, const TShop& shop);
void LptPrintTest(const QString& printerName, const TShop& shop);
// Spooler: one raw job; a printer that cannot be opened or a job that fails shows the printer
// notice.
bool RawPrintOrder(const TOrderInfo& order, const TShop& shop, int* spoolerJob = nullptr);
void RawPrintTest(const QString& printerName, const TShop& shop);

// The log line for a device file this user may not write: which group owns it and that the
// user must belong to it. Empty text when the refusal is not about permission.
QString DeviceAccessNote(const QString& path);

// The texts the user sees.
QString PrintRetryQuestion();
QString PrinterConnectFailedMessage();
