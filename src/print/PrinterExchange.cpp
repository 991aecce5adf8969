#include "print/PrinterExchange.h"

#include "platform/Cp949.h"
#include "platform/SerialNames.h"
#include "platform/StatusLink.h"
#include "print/PrinterKind.h"
#include "print/RawPrint.h"
#include "print/ReceiptPrint.h"
#include "support/ErrorManager.h"
#include "support/PhoneMask.h"
#include "support/uDebugWin.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMutex>

namespace {
TPrinterExchange make(TPrinterExchange::Kind kind, const QString& printer, int timeoutMs) {
    TPrinterExchange e;
    e.kind = kind;
    e.printer = printer;
    e.timeoutMs = timeoutMs;
    // A relay exchange carries an empty printer name, which PrinterKind would class as a spooler
    // queue, so its kind alone makes it serial. JobState, CancelJob and Queues take no line,
    // whatever the queue is called.
    const bool serial =
        kind == TPrinterExchange::Kind::Relay ||
        ((kind == TPrinterExchange::Kind::Status || kind == TPrinterExchange::Kind::Print) &&
         PrinterKind(printer) == TPrinterKind::Serial);
    // Without a port instance the line stays empty: serial() then ends with an error text,
    // status() with Unknown.
    if (serial)
        if (ISerialPrintPort* port = ISerialPrintPort::instance())
            e.line = port->PrintLine();
    return e;
}

// QDeadlineTimer gives 0 once expired, and the floor turns that into 1 ms. With a 10000 ms limit,
// 4000 ms used leaves 6000, and 10200 ms used leaves 1, so a late write still gets one brief try.
int remaining(const QDeadlineTimer& deadline) {
    return int(qMax<qint64>(deadline.remainingTime(), 1));
}

// As the data module's port opens: modem lines off; a pseudo-terminal simply has none.
void holdModemLines(SerialLine& port, const SerialLine::Settings& settings) {
    port.setDataTerminalReady(false);
    if (settings.flow != SerialLine::Flow::Hardware)
        port.setRequestToSend(false);
}
} // namespace

TPrinterExchange TPrinterExchange::Status(const QString& printerName) {
    return make(Kind::Status, printerName,
                PrinterKind(printerName) == TPrinterKind::Spooler ? kQueueStateTimeoutMs
                                                                  : kStatusTimeoutMs);
}

TPrinterExchange TPrinterExchange::Print(const QString& printerName, const QByteArray& data) {
    TPrinterExchange e = make(Kind::Print, printerName,
                              PrinterKind(printerName) == TPrinterKind::Spooler ? kSpoolerTimeoutMs
                                                                                : kWriteTimeoutMs);
    e.data = data;
    return e;
}

TPrinterExchange TPrinterExchange::Relay(const QByteArray& data) {
    TPrinterExchange e = make(Kind::Relay, QString(), kWriteTimeoutMs);
    e.data = data;
    return e;
}

TPrinterExchange TPrinterExchange::JobState(const QString& queue, int jobId) {
    TPrinterExchange e = make(Kind::JobState, queue, kSpoolerTimeoutMs);
    e.jobId = jobId;
    return e;
}

TPrinterExchange TPrinterExchange::CancelJob(const QString& queue, int jobId) {
    TPrinterExchange e = make(Kind::CancelJob, queue, kSpoolerTimeoutMs);
    e.jobId = jobId;
    return e;
}

TPrinterExchange TPrinterExchange::Queues() {
    return make(Kind::Queues, QString(), kSpoolerTimeoutMs);
}

TPrinterExchange::Result TPrinterExchange::Run() const {
    Result r;
    r.kind = kind;
    switch (kind) {
    case Kind::Status:
        r = status();
        break;
    case Kind::Print:
        r = print();
        break;
    case Kind::Relay:
        r = serial();
        break;
    case Kind::JobState:
        r.jobState = IPrinterSystem::instance()->JobState(printer, jobId, timeoutMs);
        // ok says that the spooler gave an answer, not that the job went well; that is in
        // jobState.
        r.ok = r.jobState.kind != IPrinterSystem::Job::Unknown;
        break;
    case Kind::CancelJob:
        r.ok = IPrinterSystem::instance()->CancelJob(printer, jobId, timeoutMs);
        break;
    case Kind::Queues:
        r.queues = IPrinterSystem::instance()->Queues(timeoutMs);
        r.ok = true;
        break;
    }
    // status() and the print routes return a Result of their own, whose kind is still the default
    // Status. Without this line a finished print would look like a status answer to its receiver.
    r.kind = kind;
    return r;
}

TPrinterExchange::Result TPrinterExchange::status() const {
    Result r;
    QByteArray answers;
    switch (PrinterKind(printer)) {
    case TPrinterKind::Serial:
        if (line && line->busy) {
            r.serial = true;
            r.busy = true;
        } else if (line) {
            r.serial = true;
            SerialLine port;
            // A port another program holds answers nothing; that is not a failure of the line.
            if (port.open(line->name) && port.apply(line->settings)) {
                r.device = SerialNames::Identity(SerialLine::DevicePath(line->name));
                holdModemLines(port, line->settings);
                answers = port.ask(PrinterStatusRequests(), timeoutMs);
            }
            port.close();
        }
        break;
    case TPrinterKind::Device: {
        const QString path = PrinterDevicePath(printer);
        if (!path.isEmpty())
            answers = StatusLink::AskDevice(path, PrinterStatusRequests(), timeoutMs);
        break;
    }
    case TPrinterKind::Spooler:
        r.state = spoolerState();
        r.ok = r.state != TPrinterState::Unknown;
        return r;
    }
    r.state = DecodePrinterStatus(answers);
    r.ok = r.state != TPrinterState::Unknown;
    return r;
}

// A queue that does not print now holds the receipts here instead of in the spooler, where
// nothing would show that they wait; each change of the queue's state is logged once.
TPrinterState TPrinterExchange::spoolerState() const {
    const IPrinterSystem::QueueState q = IPrinterSystem::instance()->StateOf(printer, timeoutMs);
    static QMutex noteMutex;
    static QHash<QString, int> noted;
    {
        QMutexLocker lock(&noteMutex);
        if (noted.value(printer, -1) != int(q.kind)) {
            noted.insert(printer, int(q.kind));
            if (q.kind == IPrinterSystem::QueueState::Paused)
                TErrorManager::LogAndTrace(
                    QStringLiteral("Spooler : %1 does not print now (%2%3); cupsenable %1 and "
                                   "cupsaccept %1 start it again")
                        .arg(printer, q.message,
                             q.reasons.isEmpty()
                                 ? QString()
                                 : QStringLiteral("; ") + q.reasons.join(QLatin1Char(','))));
            else if (q.kind == IPrinterSystem::QueueState::Missing)
                TErrorManager::LogAndTrace(QStringLiteral("Spooler : no queue ") + printer);
        }
    }
    switch (q.kind) {
    case IPrinterSystem::QueueState::Ready:
        return TPrinterState::Ready;
    case IPrinterSystem::QueueState::Paused:
        return TPrinterState::Paused;
    case IPrinterSystem::QueueState::Missing:
    case IPrinterSystem::QueueState::Unknown:
        break;
    }
    return TPrinterState::Unknown;
}

// Applies the same name rule as make did, so a name that is serial here is one for which the line
// was looked up.
TPrinterExchange::Result TPrinterExchange::print() const {
    switch (PrinterKind(printer)) {
    case TPrinterKind::Serial:
        return serial();
    case TPrinterKind::Device:
        return device();
    case TPrinterKind::Spooler:
        break;
    }
    return spooler();
}

namespace {
// A port or device this user may not open: the shop is told which group to join, and the error
// log has the command for whoever set up the PC.
void noteAccess(TPrinterExchange::Result& r, const QString& path) {
    r.accessGroup = DeviceAccessGroup(path);
    const QString note = DeviceAccessNote(path);
    if (!note.isEmpty())
        TErrorManager::LogAndTrace(note);
}
} // namespace

// As the data module's port does it: open, set up with the modem lines held off, write, close.
TPrinterExchange::Result TPrinterExchange::serial() const {
    Result r;
    r.serial = true;
    if (!line) {
        r.error = QStringLiteral("the serial port is not set up");
        return r;
    }
    if (line->busy) {
        r.busy = true;
        r.error = QStringLiteral("Com port %1 is in use").arg(line->name);
        return r;
    }
    const QDeadlineTimer deadline(timeoutMs);
    SerialLine port;
    if (!port.open(line->name)) {
        r.error =
            QStringLiteral("Unable to open com port %1: %2").arg(line->name, port.errorString());
        noteAccess(r, SerialLine::DevicePath(line->name));
        return r;
    }
    r.device = SerialNames::Identity(SerialLine::DevicePath(line->name));
    if (!port.apply(line->settings)) {
        r.error =
            QStringLiteral("Unable to set up com port %1: %2").arg(line->name, port.errorString());
        return r;
    }
    holdModemLines(port, line->settings);
    if (kind == Kind::Print)
        TDebugWindow::Add(QStringLiteral("출력 정상 : ") + MaskPhoneNumbers(Cp949::Decode(data)));
    r.ok = data.isEmpty() || port.writeAll(data, remaining(deadline));
    if (!r.ok) {
        // What the port did not take must not go out with a later receipt.
        port.discardOutput();
        r.error = QStringLiteral("Unable to write to com port %1: %2")
                      .arg(line->name, port.errorString());
    }
    port.close();
    return r;
}

// The receipt and CR LF into the device file; a write that blocks ends at the time limit.
TPrinterExchange::Result TPrinterExchange::device() const {
    Result r;
    const QDeadlineTimer deadline(timeoutMs);
    const QString path = PrinterDevicePath(printer);
    if (path.isEmpty()) {
        r.error = QStringLiteral("not a printer device: ") + printer;
        return r;
    }
    // A device that is not there (the printer unplugged) is a failure, not a new file in /dev.
    QString why;
    const int fd = StatusLink::OpenForWriting(path, !path.startsWith(QLatin1String("/dev/")), &why);
    if (fd < 0) {
        r.error = QStringLiteral("cannot open %1: %2").arg(path, why);
        noteAccess(r, path);
        return r;
    }
    r.ok = StatusLink::WriteAll(fd, data + QByteArrayLiteral("\r\n"), remaining(deadline), &why);
    if (!StatusLink::Close(fd, r.ok ? &why : nullptr))
        r.ok = false;
    if (!r.ok)
        r.error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return r;
}

TPrinterExchange::Result TPrinterExchange::spooler() const {
    Result r;
    TPrinterHandle handle = RawPrintOpen(printer, timeoutMs);
    if (!handle) {
        r.error = QStringLiteral("cannot open the printer ") + printer;
        return r;
    }
    // A short or failed write is logged there; the job is ended either way.
    const bool written = RawPrintWriteStr(handle.get(), data);
    // RawPrintClose must stay on the left of &&: with written first, a failed write would skip it,
    // and r.job would not be filled in.
    r.ok = RawPrintClose(std::move(handle), &r.job) && written;
    if (!r.ok)
        r.error = QStringLiteral("the job on %1 failed").arg(printer);
    return r;
}
