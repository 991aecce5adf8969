#include "platform/IPrinterSystem.h"

#include <QDebug>

#include <atomic>

// The Windows spooler (winspool RAW documents) comes with the Windows printer services: until
// then no queue is listed and a queue printer cannot be opened, with one line saying so.
namespace {
class PendingSpooler : public IPrinterSystem {
public:
    QList<Queue> Queues(int) override { return {}; }
    std::unique_ptr<IRawPrinter> OpenPrinter(const QString& name, int) override {
        qWarning("spooler : printing on the queue \"%s\" is not available yet on Windows",
                 qUtf8Printable(name));
        return nullptr;
    }
    Job JobState(const QString&, int, int) override { return {}; }
    bool CancelJob(const QString&, int, int) override { return false; }
};

std::atomic<IPrinterSystem*> installed{nullptr};
} // namespace

IPrinterSystem* IPrinterSystem::instance() {
    IPrinterSystem* s = installed.load();
    if (s)
        return s;
    static PendingSpooler spooler;
    return &spooler;
}

void IPrinterSystem::setInstance(IPrinterSystem* system) {
    installed.store(system);
}
