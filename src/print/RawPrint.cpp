#include "print/RawPrint.h"

#include "platform/Cp949.h"
#include "platform/IPrinterSystem.h"
#include "support/PhoneMask.h"
#include "support/uDebugWin.h"

TPrinterHandle RawPrintOpen(const QString& printerName, int timeoutMs) {
    TPrinterHandle printer = IPrinterSystem::instance()->OpenPrinter(printerName, timeoutMs);
    if (!printer) {
        TDebugWindow::Add(QStringLiteral("RawPrintList... err OpenPrinter"));
        return nullptr;
    }
    // A printer whose document or page could not be started is released again here, and a
    // job left without its document is dropped, so nothing waits in the queue.
    if (!printer->StartDoc(QStringLiteral("OrderPrint"))) {
        TDebugWindow::Add(QStringLiteral("RawPrintOpen... err StartDocPrinter"));
        printer->Close();
        return nullptr;
    }
    if (!printer->StartPage()) {
        TDebugWindow::Add(QStringLiteral("RawPrintOpen... err StartPagePrinter"));
        printer->EndDoc();
        printer->Close();
        return nullptr;
    }
    return printer;
}

bool RawPrintWriteStr(IRawPrinter* handle, const QByteArray& data) {
    TDebugWindow::Add(QStringLiteral("RawPrintWriteStr... ") +
                      MaskPhoneNumbers(Cp949::Decode(data)));
    const qint64 written = handle ? handle->Write(data) : -1;
    if (written < 0) {
        TDebugWindow::Add(QStringLiteral("RawPrintWriteStr... err WriteCut"));
        return false;
    }
    if (written != data.size()) {
        TDebugWindow::Add(QStringLiteral("RawPrintWriteStr... err WriteCut len"));
        return false;
    }
    return true;
}

bool RawPrintClose(TPrinterHandle handle, int* jobId) {
    if (jobId)
        *jobId = 0;
    if (!handle)
        return false;
    bool ok = true;
    if (!handle->EndPage()) {
        TDebugWindow::Add(QStringLiteral("RawPrintClose... err EndPagePrinter"));
        ok = false;
    }
    if (!handle->EndDoc()) {
        TDebugWindow::Add(QStringLiteral("RawPrintClose... err EndDocPrinter"));
        ok = false;
    }
    // The number is handed out once page and document have ended. It is read before Close, whose
    // own failure makes the result false but leaves the number set.
    if (jobId && ok)
        *jobId = handle->JobId();
    if (!handle->Close()) {
        TDebugWindow::Add(QStringLiteral("RawPrintClose... err ClosePrinter"));
        ok = false;
    }
    return ok;
}
