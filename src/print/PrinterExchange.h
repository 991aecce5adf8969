#pragma once

#include "platform/IPrinterSystem.h"
#include "print/ISerialPrintPort.h"
#include "print/PrinterStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One exchange with the shop's printer or the spooler, run on the printer worker's thread and
// bounded by a time limit of its own, counted from its start there. What it needs of the UI
// thread (the serial port's setup) is taken when it is made.
class TPrinterExchange {
public:
    enum class Kind { Status, Print, Relay, JobState, CancelJob, Queues };

    // Each status answer is awaited this long: a late one still counts.
    static constexpr int kStatusTimeoutMs = 1000;
    // A receipt not written (or handed to the spooler) by then is a failed print.
    static constexpr int kWriteTimeoutMs = 10000;
    static constexpr int kSpoolerTimeoutMs = 10000;
    // Whether a spooler queue prints now: a busy spooler is not taken for a stopped one at
    // once, and a hung one still shows within seconds.
    static constexpr int kQueueStateTimeoutMs = 5000;

    struct Result {
        quint64 id = 0;
        Kind kind = Kind::Status;
        bool ok = false;
        // Status: the printer's answer, Unknown when none came.
        TPrinterState state = TPrinterState::Unknown;
        // Print on a spooler queue: the job to watch.
        int job = 0;
        IPrinterSystem::Job jobState;
        QList<IPrinterSystem::Queue> queues;
        // Why it failed, worded for the error log.
        QString error;
        // On the serial port: the device found behind its name (SerialNames::Identity).
        bool serial = false;
        QString device;
        // The port was held open elsewhere: not asked, which says nothing of the printer.
        bool busy = false;
        // The port or device refused this user: the group that owns it (empty otherwise).
        QString accessGroup;
    };

    static TPrinterExchange Status(const QString& printerName);
    static TPrinterExchange Print(const QString& printerName, const QByteArray& data);
    // Bytes from the relay port, as they came, onto the serial printer's port.
    static TPrinterExchange Relay(const QByteArray& data);
    static TPrinterExchange JobState(const QString& queue, int jobId);
    static TPrinterExchange CancelJob(const QString& queue, int jobId);
    static TPrinterExchange Queues();

    Kind kind = Kind::Status;
    QString printer;
    QByteArray data;
    int jobId = 0;
    int timeoutMs = kStatusTimeoutMs;
    // The serial port as set up when the exchange was made; none on the other routes.
    std::optional<ISerialPrintPort::Line> line;

    // On the worker's thread.
    Result Run() const;

private:
    Result status() const;
    Result print() const;
    Result serial() const;
    Result device() const;
    Result spooler() const;
    TPrinterState spoolerState() const;
};
