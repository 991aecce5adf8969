#pragma once

#include "platform/IPrinterSystem.h"

// The spooler through the CUPS client library. Every call makes its own connection to the
// server that CUPS_SERVER (or the client configuration) names; every wait on it ends by the
// call's time limit, also inside the library's own requests (a server that accepts and never
// answers), and never uses the library's default connection.
class CupsPrinterSystem : public IPrinterSystem {
public:
    QList<Queue> Queues(int timeoutMs) override;
    std::unique_ptr<IRawPrinter> OpenPrinter(const QString& name, int timeoutMs) override;
    Job JobState(const QString& queue, int jobId, int timeoutMs) override;
    bool CancelJob(const QString& queue, int jobId, int timeoutMs) override;
    QueueState StateOf(const QString& queue, int timeoutMs) override;
};
