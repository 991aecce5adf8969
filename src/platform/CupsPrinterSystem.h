#pragma once

#include "platform/IPrinterSystem.h"

// The spooler through the CUPS client library. Every call makes its own connection to the
// server that CUPS_SERVER (or the client configuration) names, with a timeout of its own.
class CupsPrinterSystem : public IPrinterSystem {
public:
    QList<Queue> Queues() override;
    std::unique_ptr<IRawPrinter> OpenPrinter(const QString& name) override;
    Job JobState(const QString& queue, int jobId) override;
    bool CancelJob(const QString& queue, int jobId) override;
};
