#include "dm/Udm.h"

Tdm* dm = nullptr;

Tdm::Tdm(QObject* parent) : QObject(parent) {
    SerialCreate();
    SocketCreate();
    ISerialPrintPort::setInstance(this);
}

Tdm::~Tdm() {
    if (ISerialPrintPort::instance() == this)
        ISerialPrintPort::setInstance(nullptr);
}
