/*
 * Keeps the one current port in an atomic pointer, which does not own it.
 */
#include "print/ISerialPrintPort.h"

#include <atomic>

namespace {
std::atomic<ISerialPrintPort*> installed{nullptr};
} // namespace

ISerialPrintPort* ISerialPrintPort::instance() {
    return installed.load();
}

void ISerialPrintPort::setInstance(ISerialPrintPort* port) {
    installed.store(port);
}
