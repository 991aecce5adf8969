/*
 * Defines the global dm, which starts out null, and runs the serial set-up before the socket one.
 */
#include "app/Udm.h"

Tdm* dm = nullptr;

Tdm::Tdm(QObject* parent) : QObject(parent) {
    SerialCreate();
    SocketCreate();
}

Tdm::~Tdm() = default;
