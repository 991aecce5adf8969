#pragma once

#include "platform/IRawPrinter.h"

#include <QList>
#include <QString>

#include <memory>

// The print spooler: the installed queues with their devices, and raw jobs on a queue.
class IPrinterSystem {
public:
    struct Queue {
        QString name;
        // The queue's device URI ("usb://…", "serial:/dev/ttyS0…"); empty when not known.
        QString deviceUri;
    };

    virtual ~IPrinterSystem() = default;
    // In the order the spooler lists them; empty when the spooler cannot be reached.
    virtual QList<Queue> Queues() = 0;
    // The named queue, or nullptr when it does not exist or the spooler cannot be reached.
    virtual std::unique_ptr<IRawPrinter> OpenPrinter(const QString& name) = 0;

    // The installed spooler; CUPS when none is set.
    static IPrinterSystem* instance();
    static void setInstance(IPrinterSystem* system);
};
