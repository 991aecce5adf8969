// The serial members of the data module: the receipt printer's port and the relay.
#include "dm/TComPort.h"
#include "dm/Udm.h"

#include "platform/Cp949.h"
#include "platform/Paths.h"
#include "print/PrinterExchange.h"
#include "print/PrinterWorker.h"
#include "settings/IniFile.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <exception>
#include <utility>

namespace {
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

void Tdm::SerialCreate() {
    ComPort = new TComPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    ComPort->OnBeforeOpen = [this] { ComPortBeforeOpen(); };
    ComPort->OnAfterOpen = [this] { ComPortAfterOpen(); };
    ComPort->OnBeforeClose = [this] { ComPortBeforeClose(); };
    ComPort->OnAfterClose = [this] { ComPortAfterClose(); };
    ComPort->OnError = [this] { ComPortError(); };
    ComPort->OnException = [this](const QString& msg) { ComPortException(msg); };

    // The relay port has no exception handler: its failures reach the caller. A line that
    // went away closes the port; the trace says so instead of the relay stopping unseen.
    ComPort_virtual = new TComPort(this);
    ComPort_virtual->setObjectName(QStringLiteral("ComPort_virtual"));
    ComPort_virtual->OnError = [] { TDebugWindow::Add(QStringLiteral("ComPort_virtual Error")); };
    ComPort_virtual->OnRxChar = [this](qint32 count) {
        ComPort_virtualRxChar(ComPort_virtual, count);
    };
}

void Tdm::NewLine() {
    ++FLineGeneration;
    FLineDevice.clear();
}

void Tdm::PortInit() {
    NewLine();
    try {
        const IniFile ini(Paths::SettingIni());
        if (ini.SectionExists(QStringLiteral("ComPort")))
            ComPort->LoadSettings(ini, QStringLiteral("ComPort"));
        if (ini.SectionExists(QStringLiteral("ComPort_virtual"))) {
            ComPort_virtual->LoadSettings(ini, QStringLiteral("ComPort_virtual"));
            ComPort_virtual->Open();
        }
    } catch (const std::exception& e) {
        TErrorManager::LogAndTrace(QStringLiteral("PortInit err : ") + what(e));
    }
}

bool Tdm::PortOpen() {
    isPortError = false;
    try {
        ComPort->Open();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("PortOpen err : ") + what(e));
        return false;
    }
    return true;
}

bool Tdm::PortClose() {
    try {
        ComPort->Close();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("PortClose err : ") + what(e));
        return false;
    }
    return true;
}

bool Tdm::PortVClose() {
    try {
        ComPort_virtual->Close();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("PortVClose err : ") + what(e));
        return false;
    }
    return true;
}

void Tdm::ComPortBeforeOpen() {
    TDebugWindow::Add(QStringLiteral("ComPort BeforeOpen"));
}
void Tdm::ComPortAfterOpen() {
    TDebugWindow::Add(QStringLiteral("ComPort AfterOpen"));
}
void Tdm::ComPortBeforeClose() {
    TDebugWindow::Add(QStringLiteral("ComPort BeforeClose"));
}
void Tdm::ComPortAfterClose() {
    TDebugWindow::Add(QStringLiteral("ComPort AfterClose"));
}

void Tdm::ComPortError() {
    TDebugWindow::Add(QStringLiteral("ComPort Error"));
    isPortError = true;
    NewLine();
}

void Tdm::ComPortException(const QString& ComportMsg) {
    TErrorManager::LogAndTrace(QStringLiteral("ComPortException ComportMsg : ") + ComportMsg);
    isPortError = true;
    NewLine();
}

ISerialPrintPort::Line Tdm::PrintLine() const {
    return {ComPort->Settings().Port, ComPort->LineSettings(), ComPort->Connected()};
}

void Tdm::LineFailed(const QString& message) {
    ComPortException(message);
}

void Tdm::NoteDevice(const QString& identity) {
    if (identity.isEmpty() || identity == FLineDevice)
        return;
    // A replugged adapter may come back under another name, and another one under this name.
    if (!FLineDevice.isEmpty()) {
        TErrorManager::LogAndTrace(QStringLiteral("ComPort : another device under %1 (%2, was %3)")
                                       .arg(ComPort->Settings().Port, identity, FLineDevice));
        ++FLineGeneration;
    }
    FLineDevice = identity;
}

// Forwards what arrived on the relay port to the printer port, unchanged and in order. The
// printer thread writes it, in turn with the receipts and within its time limit, so a printer
// that does not take the bytes never holds the screen. Each notification is a write of its own
// (one for no bytes too, which just opens and closes the port); only while one is under way
// are the next ones gathered, to go out in one after it.
void Tdm::ComPort_virtualRxChar(QObject* /*Sender*/, qint32 Count) {
    try {
        TDebugWindow::Add(QStringLiteral("ComPort_virtualRxChar : ") + QString::number(Count));
        const QByteArray str = ComPort_virtual->Read(Count);
        TDebugWindow::Add(QStringLiteral("ComPort_virtualRxChar str : ") + Cp949::Decode(str));
        if (FRelayPending.size() + str.size() > kRelayPendingMax) {
            TErrorManager::LogAndTrace(
                QStringLiteral("ComPort_virtualRxChar err : the printer takes nothing, %1 bytes "
                               "not forwarded")
                    .arg(str.size()));
            return;
        }
        FRelayPending += str;
        if (!FRelayWriting)
            RelayNext();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("ComPort_virtualRxChar err : ") + what(e));
    }
}

void Tdm::RelayNext() {
    FRelayWriting = true;
    PrinterWorker->Submit(TPrinterExchange::Relay(std::exchange(FRelayPending, {})), this,
                          [this](const TPrinterExchange::Result& r) { RelayWritten(r); });
}

void Tdm::RelayWritten(const TPrinterExchange::Result& result) {
    FRelayWriting = false;
    NoteDevice(result.device);
    // As a receipt's failure on the port: in the logs through the port's own handler, which
    // opens the line anew. The bytes of that write are lost.
    if (result.busy)
        TDebugWindow::Add(QStringLiteral("ComPort_virtualRxChar err : ") + result.error);
    else if (!result.ok)
        ComPortException(result.error);
    else
        isPortError = false;
    if (!FRelayPending.isEmpty())
        RelayNext();
}
