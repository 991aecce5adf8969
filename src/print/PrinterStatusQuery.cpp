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
        // The spooler tells whether the queue prints now.
        return !printerName.isEmpty();
    }
    return false;
}

quint64 PrinterLineGeneration(const QString& printerName) {
    // Spooler queues get 0 too, as does a serial name without a port instance.
    if (PrinterKind(printerName) != TPrinterKind::Serial)
        return 0;
    ISerialPrintPort* port = ISerialPrintPort::instance();
    return port ? port->LineGeneration() : 0;
}
