#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSerialPort;
class QSocketNotifier;

// A serial device opened for exclusive use (TIOCEXCL and an flock on the device, no lock file
// to create and sync on each open), raw 8-bit, with blocking writes and buffered reads.
class SerialLine : public QObject {
    Q_OBJECT
public:
    enum class Parity { None, Odd, Even, Mark, Space };
    enum class Flow { None, Hardware, Software };
    struct Settings {
        qint32 baud = 9600;
        int dataBits = 8;
        Parity parity = Parity::None;
        // 1, 2, or 3 for one and a half (not offered by Linux: applying it fails).
        int stopBits = 1;
        Flow flow = Flow::None;
    };

    explicit SerialLine(QObject* parent = nullptr);
    ~SerialLine() override;

    // A name without a leading slash is a device under /dev.
    static QString DevicePath(const QString& name);

    bool open(const QString& name);
    bool apply(const Settings& settings);
    // Modem lines; a line without them (a pseudo-terminal) simply has none.
    void setDataTerminalReady(bool on) { setModemLine(0x002, on); }
    void setRequestToSend(bool on) { setModemLine(0x004, on); }
    // Restores the line's settings from before the open.
    void close();
    bool isOpen() const { return fd >= 0; }

    // Every byte handed to the device within timeoutMs, or false.
    bool writeAll(const QByteArray& data, int timeoutMs);
    void discardOutput();
    // Sends each request in turn and waits up to timeoutMs for a one-byte answer to each;
    // stops at the first that gets none. Bytes that were waiting beforehand are dropped.
    QByteArray ask(const QList<QByteArray>& requests, int timeoutMs);
    qint64 bytesAvailable() const { return buffer.size(); }
    QByteArray read(qint64 count);
    QString errorString() const { return error; }

signals:
    void readyRead();
    // The line failed outside a call (the device went away); the line is still open.
    void lineFailed(const QString& reason);

private:
    void setModemLine(int bit, bool on);
    void readArrived();
    bool failWith(const QString& what);

    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    // The Windows line (QSerialPort); Linux uses the descriptor.
    QSerialPort* port = nullptr;
    QByteArray buffer;
    QByteArray savedSettings;
    QString error;
};
