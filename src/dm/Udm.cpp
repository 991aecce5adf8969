/*
 * Builds the shared devices first, then registers itself as the serial print port until it is
 * destroyed.
 */
#include "dm/Udm.h"

#include "print/PrinterWorker.h"

Tdm* dm = nullptr;

Tdm::Tdm(QObject* parent) : QObject(parent) {
    SerialCreate();
    PrinterWorker = new TPrinterWorker(this);
    SocketCreate();
    ISerialPrintPort::setInstance(this);
}

Tdm::~Tdm() {
    if (ISerialPrintPort::instance() == this)
        ISerialPrintPort::setInstance(nullptr);
}
