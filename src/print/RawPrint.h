#pragma once

#include "platform/IPrinterSystem.h"
#include "platform/IRawPrinter.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A spooler job in raw mode: one document "OrderPrint" of one page.
using TPrinterHandle = std::unique_ptr<IRawPrinter>;

// The printer with a started document and page, or nullptr (logged). The job's every step
// ends within timeoutMs of the open.
TPrinterHandle RawPrintOpen(const QString& printerName,
                            int timeoutMs = IPrinterSystem::kDefaultTimeoutMs);
// Writes the whole string in one call; false (logged) when the write failed or fell short.
bool RawPrintWriteStr(IRawPrinter* handle, const QByteArray& data);
// Ends the page and the document and closes the printer; every step runs. False (logged) when
// one of them failed. *jobId gets the spooler's number of the job that ended well.
bool RawPrintClose(TPrinterHandle handle, int* jobId = nullptr);
