#pragma once

#include <QByteArray>
#include <QList>

// The serial receipt printer as printing sees it. The data module owns the port and sets itself
// in while it lives, so printing needs nothing from the layers above it.
class ISerialPrintPort {
public:
    virtual ~ISerialPrintPort() = default;
    // Opens the port, writes the receipt and closes it again; true when any step went wrong.
    virtual bool PrintOnPort(const QByteArray& receipt) = 0;
    // Sends each request in turn on the port (opened for it if closed) and collects the
    // one-byte answers, each awaited at most timeoutMs; stops at the first without one.
    virtual QByteArray AskOnPort(const QList<QByteArray>& requests, int timeoutMs) = 0;
    // Changes whenever the port is to be opened anew: its settings were loaded or it failed.
    virtual quint64 LineGeneration() const = 0;

    // The port in use; none before the data module exists, which prints as a failure.
    static ISerialPrintPort* instance();
    static void setInstance(ISerialPrintPort* port);
};
