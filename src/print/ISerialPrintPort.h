#pragma once

#include <QByteArray>

// The serial receipt printer as printing sees it. The data module owns the port and sets itself
// in while it lives, so printing needs nothing from the layers above it.
class ISerialPrintPort {
public:
    virtual ~ISerialPrintPort() = default;
    // Opens the port, writes the receipt and closes it again; true when any step went wrong.
    virtual bool PrintOnPort(const QByteArray& receipt) = 0;

    // The port in use; none before the data module exists, which prints as a failure.
    static ISerialPrintPort* instance();
    static void setInstance(ISerialPrintPort* port);
};
