/*
 * Drives one serial port through a QSerialPort that exists from a successful open until close.
 * Bytes that arrive unasked are collected by readArrived in a buffer and fetched with read, while
 * ask talks to the device directly and waits for its answers. Failures go through failWith, which
 * keeps the text in error and returns false, so callers can return its result.
 */
#include "platform/SerialLine.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSignalBlocker>

// COMn through QSerialPort, opened for exclusive use as Windows opens every serial port.
// fd only marks the open line here.
namespace {
QSerialPort::Parity parityOf(SerialLine::Parity p) {
    switch (p) {
    case SerialLine::Parity::Odd:
        return QSerialPort::OddParity;
    case SerialLine::Parity::Even:
        return QSerialPort::EvenParity;
    case SerialLine::Parity::Mark:
        return QSerialPort::MarkParity;
    case SerialLine::Parity::Space:
        return QSerialPort::SpaceParity;
    case SerialLine::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stopBitsOf(int n) {
    if (n == 2)
        return QSerialPort::TwoStop;
    // 3 stands for one and a half stop bits; a value other than 2 or 3 gives one.
    if (n == 3)
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::OneStop;
}

QSerialPort::FlowControl flowOf(SerialLine::Flow f) {
    if (f == SerialLine::Flow::Hardware)
        return QSerialPort::HardwareControl;
    if (f == SerialLine::Flow::Software)
        return QSerialPort::SoftwareControl;
    return QSerialPort::NoFlowControl;
}
} // namespace

SerialLine::SerialLine(QObject* parent) : QObject(parent) {}

SerialLine::~SerialLine() {
    close();
}

// QSerialPort takes the port's own name (COM1, COM12).
QString SerialLine::DevicePath(const QString& name) {
    return name;
}

bool SerialLine::failWith(const QString& what) {
    error = what;
    return false;
}

bool SerialLine::open(const QString& name) {
    // A line that is already open is kept, and the name passed in is not looked at.
    if (isOpen())
        return true;
    auto* p = new QSerialPort(DevicePath(name), this);
    if (!p->open(QIODevice::ReadWrite)) {
        // The reason is taken from p before it is deleted; port and fd change only once the open
        // succeeded.
        const bool busy = p->error() == QSerialPort::PermissionError;
        const QString why = busy ? QStringLiteral("the port is in use") : p->errorString();
        delete p;
        return failWith(why);
    }
    port = p;
    fd = 1;
    buffer.clear();
    error.clear();
    connect(port, &QSerialPort::readyRead, this, &SerialLine::readArrived);
    connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError)
            emit lineFailed(port->errorString());
    });
    return true;
}

bool SerialLine::apply(const Settings& s) {
    if (!isOpen())
        return failWith(QStringLiteral("the port is not open"));
    if (s.baud <= 0)
        return failWith(QStringLiteral("invalid baud rate"));
    // The chain stops at the first setting refused, so errorString speaks of that one; those
    // before it stay applied. Data bits are clamped to 5..8, so 9 becomes 8.
    const bool ok = port->setBaudRate(s.baud) &&
                    port->setDataBits(QSerialPort::DataBits(qBound(5, s.dataBits, 8))) &&
                    port->setParity(parityOf(s.parity)) &&
                    port->setStopBits(stopBitsOf(s.stopBits)) &&
                    port->setFlowControl(flowOf(s.flow));
    return ok || failWith(port->errorString());
}

void SerialLine::setModemLine(int bit, bool on) {
    if (!isOpen())
        return;
    // RTS is left alone under hardware flow control, where the driver switches it itself.
    if (bit == 0x002)
        port->setDataTerminalReady(on);
    else if (bit == 0x004 && port->flowControl() != QSerialPort::HardwareControl)
        port->setRequestToSend(on);
}

void SerialLine::close() {
    if (!isOpen())
        return;
    port->close();
    delete port;
    port = nullptr;
    fd = -1;
    buffer.clear();
}

bool SerialLine::writeAll(const QByteArray& data, int timeoutMs) {
    if (!isOpen())
        return failWith(QStringLiteral("the port is not open"));
    // One deadline covers the whole write, not each wait: with 1000 ms, a first wait of 700 leaves
    // 300 for the rest.
    const QDeadlineTimer deadline(timeoutMs);
    if (port->write(data) != data.size())
        return failWith(port->errorString());
    while (port->bytesToWrite() > 0) {
        if (deadline.hasExpired() ||
            !port->waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1))))
            return failWith(port->bytesToWrite() > 0 ? QStringLiteral("the write timed out")
                                                     : port->errorString());
    }
    return true;
}

void SerialLine::discardOutput() {
    if (isOpen())
        port->clear(QSerialPort::Output);
}

// Sends the requests in turn and takes one byte for each. It stops at the first failed write or
// missing answer, so byte i belongs to request i and a short result tells how many were answered.
QByteArray SerialLine::ask(const QList<QByteArray>& requests, int timeoutMs) {
    if (!isOpen())
        return {};
    buffer.clear();
    // The answers are read here, not passed on as data that arrived.
    const QSignalBlocker quiet(port);
    port->readAll();
    QByteArray answers;
    for (const QByteArray& request : requests) {
        // Bytes left over from the previous answer are dropped, or they would pass for the answer
        // to this request.
        port->readAll();
        if (!writeAll(request, timeoutMs))
            break;
        const QDeadlineTimer deadline(timeoutMs);
        while (port->bytesAvailable() == 0 && !deadline.hasExpired())
            port->waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
        if (port->bytesAvailable() == 0)
            break;
        answers.append(port->read(1));
    }
    return answers;
}

QByteArray SerialLine::read(qint64 count) {
    // Takes at most count bytes from the front: of 5 buffered, read(3) returns 3 and leaves 2, and
    // read(10) then returns those 2.
    const QByteArray out = buffer.left(count);
    buffer.remove(0, out.size());
    return out;
}

void SerialLine::readArrived() {
    const QByteArray chunk = port->readAll();
    if (chunk.isEmpty())
        return;
    buffer.append(chunk);
    emit readyRead();
}
