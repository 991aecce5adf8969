#pragma once

#include "platform/SerialLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The serial receipt printer as printing sees it. The data module owns the port and sets itself
// in while it lives, so printing needs nothing from the layers above it.
class ISerialPrintPort {
public:
    virtual ~ISerialPrintPort() = default;
    // Changes whenever the port is to be opened anew: its settings were loaded, it failed, or
    // another device turned up under its name.
    virtual quint64 LineGeneration() const = 0;

    // The port as set up now, for the printer worker, which opens it on its own thread.
    struct Line {
        QString name;
        SerialLine::Settings settings;
        // The data module holds the port open (the relay, a test print): left alone meanwhile.
        bool busy = false;
    };
    virtual Line PrintLine() const = 0;
    // An exchange of the worker on the port failed (message as the port words it).
    virtual void LineFailed(const QString& message) = 0;
    // The device the worker found behind the port's name (SerialNames::Identity); another one
    // than before on this line opens a new line.
    virtual void NoteDevice(const QString& identity) = 0;

    // The port in use; none before the data module exists, which prints as a failure.
    static ISerialPrintPort* instance();
    static void setInstance(ISerialPrintPort* port);
};
