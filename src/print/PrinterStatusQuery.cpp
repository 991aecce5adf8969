#include "print/PrinterStatusQuery.h"

#include "platform/StatusLink.h"
#include "print/ISerialPrintPort.h"
#include "print/PrinterKind.h"

bool CanAskPrinterStatus(const QString& printerName) {
    switch (PrinterKind(printerName)) {
    case TPrinterKind::Serial:
        return ISerialPrintPort::instance() != nullptr;
    case TPrinterKind::Device:
        return StatusLink::IsCharacterDevice(PrinterDevicePath(printerName));
    case TPrinterKind::Spooler:
        break;
    }
    return false;
}

TPrinterState AskPrinterStatus(const QString& printerName, int timeoutMs) {
    QByteArray answers;
    switch (PrinterKind(printerName)) {
    case TPrinterKind::Serial:
        if (ISerialPrintPort* port = ISerialPrintPort::instance())
            answers = port->AskOnPort(PrinterStatusRequests(), timeoutMs);
        break;
    case TPrinterKind::Device: {
        const QString path = PrinterDevicePath(printerName);
        if (!path.isEmpty())
            answers = StatusLink::AskDevice(path, PrinterStatusRequests(), timeoutMs);
        break;
    }
    case TPrinterKind::Spooler:
        break;
    }
    return DecodePrinterStatus(answers);
}

quint64 PrinterLineGeneration(const QString& printerName) {
    if (PrinterKind(printerName) != TPrinterKind::Serial)
        return 0;
    ISerialPrintPort* port = ISerialPrintPort::instance();
    return port ? port->LineGeneration() : 0;
}
