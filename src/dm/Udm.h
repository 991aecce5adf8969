#pragma once

#include "print/ISerialPrintPort.h"
#include "print/PrinterExchange.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class TComPort;
class TPrinterWorker;
class TScWSClient;

// The data module: the shared components of the program (serial ports of the printer and the
// relay, the printer thread, the order socket client). One instance, dm, made before the
// controller.
class Tdm : public QObject, public ISerialPrintPort {
    Q_OBJECT
public:
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;

    // ---- Serial ports: the receipt printer (ComPort) and the virtual printer port relay ----
    TComPort* ComPort = nullptr;
    TComPort* ComPort_virtual = nullptr;
    // The last serial print went wrong; cleared by PortOpen.
    bool isPortError = false;

    // Loads the ComPort and ComPort_virtual sections of setting.ini; opens the relay port.
    void PortInit();
    bool PortOpen();
    bool PortClose();
    bool PortVClose();
    quint64 LineGeneration() const override { return FLineGeneration; }
    Line PrintLine() const override;
    void LineFailed(const QString& message) override;
    void NoteDevice(const QString& identity) override;

    void ComPortBeforeOpen();
    void ComPortAfterOpen();
    void ComPortBeforeClose();
    void ComPortAfterClose();
    void ComPortError();
    void ComPortException(const QString& ComportMsg);
    void ComPort_virtualRxChar(QObject* Sender, qint32 Count);

    // ---- The printer thread: every exchange with a printer or the spooler, for the controller
    // and the windows alike, one at a time ----
    TPrinterWorker* PrinterWorker = nullptr;

    // ---- The order socket ----
    TScWSClient* ScWSClient = nullptr;

    void ScWSClientBeforeConnect();
    void ScWSClientAfterConnect();
    void ScWSClientAfterDisconnect();
    void ScWSClientConnectFail();
    void ScWSClientAsyncError(const QString& message);
    void ScWSClientProtocolFailure(int code, const QString& what);

private:
    void SerialCreate();
    void RelayNext();
    void RelayWritten(const TPrinterExchange::Result& result);
    // Relay bytes not yet handed to the printer thread, up to a bound for a printer that takes
    // nothing for long.
    static constexpr qsizetype kRelayPendingMax = 1 << 20;
    QByteArray FRelayPending;
    bool FRelayWriting = false;
    // Bumped when the printer port's settings are loaded or the port failed.
    quint64 FLineGeneration = 0;
    // The device seen behind the printer port's name on this line; empty until one was seen.
    QString FLineDevice;
    // Opens a new line: asked afresh, its device seen afresh.
    void NewLine();
    void SocketCreate();
};

extern Tdm* dm;
