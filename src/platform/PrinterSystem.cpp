/*
 * Hands out the installed printer system, or a CUPS one built on first use while none is set.
 */
#include "platform/CupsPrinterSystem.h"

#include <atomic>

namespace {
std::atomic<IPrinterSystem*> installed{nullptr};
}

IPrinterSystem* IPrinterSystem::instance() {
    IPrinterSystem* s = installed.load();
    if (s)
        return s;
    static CupsPrinterSystem cups;
    return &cups;
}

void IPrinterSystem::setInstance(IPrinterSystem* system) {
    installed.store(system);
}
