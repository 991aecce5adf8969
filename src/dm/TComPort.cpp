/*
 * Runs a serial line from settings kept as texts. New settings pass through checked() before they
 * are stored, so lineOf() can later turn them into numbers and enums without handling bad input.
 * Open and Close mark their work on the line with FInCall, which tells LineError that an error
 * signal belongs to the running call; outside one, the error closes the port and is then reported.
 * A failed open or set-up goes through Fail, to OnException or as an exception.
 */
#include "dm/TComPort.h"

#include "settings/IniFile.h"
#include "support/Errors.h"

namespace {
const QString kCustom = QStringLiteral("Custom");

// The canonical text of value among choices (letter case aside), or empty text.
QString pick(const QString& value, const QStringList& choices) {
    for (const QString& c : choices)
        if (value.compare(c, Qt::CaseInsensitive) == 0)
            return c;
    return {};
}

[[noreturn]] void invalid(const char* key, const QString& value) {
    throw ConvertError(
        QStringLiteral("Invalid %1 value '%2'").arg(QLatin1String(key), value).toStdString());
}

// The settings with every text made canonical; raises ConvertError for a value outside the
// lists.
TComSettings checked(TComSettings s) {
    // Only the test trims: a name with spaces around it is stored as given.
    if (s.Port.trimmed().isEmpty())
        invalid("Port", s.Port);
    // "custom" comes back as "Custom", which the exact comparisons with kCustom further on depend
    // on.
    const QString baud = pick(s.BaudRate, TComSettings::BaudRates() << kCustom);
    if (baud.isEmpty())
        invalid("BaudRate", s.BaudRate);
    s.BaudRate = baud;
    // The custom rate matters only with "Custom"; beside "9600" a zero passes and is kept.
    if (baud == kCustom && s.CustomBaudRate <= 0)
        invalid("CustomBaudRate", QString::number(s.CustomBaudRate));
    const QString stop =
        pick(s.StopBits, {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
    if (stop.isEmpty())
        invalid("StopBits", s.StopBits);
    s.StopBits = stop;
    const QString data = pick(s.DataBits, {QStringLiteral("5"), QStringLiteral("6"),
                                           QStringLiteral("7"), QStringLiteral("8")});
    if (data.isEmpty())
        invalid("DataBits", s.DataBits);
    s.DataBits = data;
    const QString parity =
        pick(s.Parity, {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                        QStringLiteral("Mark"), QStringLiteral("Space")});
    if (parity.isEmpty())
        invalid("Parity", s.Parity);
    s.Parity = parity;
    const QString flow =
        pick(s.FlowControl, {QStringLiteral("Hardware"), QStringLiteral("Software"),
                             QStringLiteral("None"), kCustom});
    if (flow.isEmpty())
        invalid("FlowControl", s.FlowControl);
    s.FlowControl = flow;
    return s;
}

// toInt() cannot fail on checked settings, where the text is "Custom" or one of the listed
// numbers.
qint32 baudOf(const TComSettings& s) {
    return s.BaudRate == kCustom ? s.CustomBaudRate : s.BaudRate.toInt();
}

SerialLine::Settings lineOf(const TComSettings& s) {
    SerialLine::Settings l;
    l.baud = baudOf(s);
    l.dataBits = s.DataBits.toInt();
    // A code, not a count: "1" gives 1, "2" gives 2 and "1.5" gives 3.
    l.stopBits = s.StopBits == QLatin1String("1.5") ? 3 : s.StopBits == QLatin1String("2") ? 2 : 1;
    l.parity = s.Parity == QLatin1String("Odd")     ? SerialLine::Parity::Odd
               : s.Parity == QLatin1String("Even")  ? SerialLine::Parity::Even
               : s.Parity == QLatin1String("Mark")  ? SerialLine::Parity::Mark
               : s.Parity == QLatin1String("Space") ? SerialLine::Parity::Space
                                                    : SerialLine::Parity::None;
    // "Custom" passes the check as a flow control but has no case here, so the line gets None for
    // it.
    l.flow = s.FlowControl == QLatin1String("Hardware")   ? SerialLine::Flow::Hardware
             : s.FlowControl == QLatin1String("Software") ? SerialLine::Flow::Software
                                                          : SerialLine::Flow::None;
    return l;
}
} // namespace

TComPort::TComPort(QObject* parent) : QObject(parent) {
    connect(&FPort, &SerialLine::lineFailed, this, &TComPort::LineError);
    // The handler is looked up at each arrival, so it may be set or changed later. It gets the
    // total waiting: 5 unread bytes and 3 new ones give 8.
    connect(&FPort, &SerialLine::readyRead, this, [this] {
        if (OnRxChar)
            OnRxChar(static_cast<qint32>(FPort.bytesAvailable()));
    });
}

TComPort::~TComPort() {
    // No events from a port that is going away.
    OnBeforeClose = nullptr;
    OnAfterClose = nullptr;
    // Cut before the close, so that no signal from it reaches LineError while the object is being
    // destroyed.
    FPort.disconnect(this);
    if (FPort.isOpen())
        FPort.close();
}

void TComPort::SetSettings(const TComSettings& settings) {
    // Checked before anything changes: a bad value throws here and leaves both the old settings
    // and the open port as they were.
    const TComSettings s = checked(settings);
    // Decided before FSettings is overwritten, as it needs the old port name. Going from COM1 to
    // COM3 closes and reopens, with the events of both; a new baud rate on COM1 is applied to the
    // open line.
    const bool reopen = FPort.isOpen() && s.Port != FSettings.Port;
    FSettings = s;
    if (reopen) {
        Close();
        Open();
    } else if (FPort.isOpen() && !Apply()) {
        Fail(QStringLiteral("Unable to apply the settings of %1: %2")
                 .arg(FSettings.Port, FPort.errorString()));
    }
}

void TComPort::LoadSettings(const IniFile& ini, const QString& section) {
    // Filled as a copy, so one invalid value rejects the whole section and the current settings
    // stay.
    TComSettings s = FSettings;
    s.Port = ini.ReadString(section, QStringLiteral("Port"), s.Port);
    s.BaudRate = ini.ReadString(section, QStringLiteral("BaudRate"), s.BaudRate);
    s.CustomBaudRate = ini.ReadInteger(section, QStringLiteral("CustomBaudRate"), s.CustomBaudRate);
    s.StopBits = ini.ReadString(section, QStringLiteral("StopBits"), s.StopBits);
    s.DataBits = ini.ReadString(section, QStringLiteral("DataBits"), s.DataBits);
    s.Parity = ini.ReadString(section, QStringLiteral("Parity"), s.Parity);
    s.FlowControl = ini.ReadString(section, QStringLiteral("FlowControl"), s.FlowControl);
    SetSettings(s);
}

bool TComPort::StoreSettings(IniFile& ini, const QString& section) const {
    const TComSettings& s = FSettings;
    // The chain stops at the first write that fails; the keys written before it are not taken
    // back.
    bool ok = ini.WriteString(section, QStringLiteral("Port"), s.Port) &&
              ini.WriteString(section, QStringLiteral("BaudRate"), s.BaudRate);
    // With a listed rate the custom key is deleted, so that a rate from an earlier "Custom" does
    // not stay in the section.
    if (ok && s.BaudRate == kCustom)
        ok = ini.WriteInteger(section, QStringLiteral("CustomBaudRate"), s.CustomBaudRate);
    else if (ok)
        ini.DeleteKey(section, QStringLiteral("CustomBaudRate"));
    return ok && ini.WriteString(section, QStringLiteral("StopBits"), s.StopBits) &&
           ini.WriteString(section, QStringLiteral("DataBits"), s.DataBits) &&
           ini.WriteString(section, QStringLiteral("Parity"), s.Parity) &&
           ini.WriteString(section, QStringLiteral("FlowControl"), s.FlowControl);
}

void TComPort::Open() {
    if (FPort.isOpen())
        return;
    if (OnBeforeOpen)
        OnBeforeOpen();
    // An error signalled during the open is then left to the Fail below, and LineError does not
    // report it a second time.
    FInCall = true;
    if (!FPort.open(FSettings.Port)) {
        FInCall = false;
        Fail(QStringLiteral("Unable to open com port %1: %2")
                 .arg(FSettings.Port, FPort.errorString()));
        return;
    }
    if (!Apply()) {
        // Read before the close, which may change the line's error text.
        const QString reason = FPort.errorString();
        FPort.close();
        // Cleared before Fail, which may throw; left set, it would make LineError ignore later
        // failures of the line.
        FInCall = false;
        Fail(QStringLiteral("Unable to set up com port %1: %2").arg(FSettings.Port, reason));
        return;
    }
    // Modem lines held off; a port without them (a pseudo-terminal) simply has none.
    FPort.setDataTerminalReady(false);
    // With hardware flow control RTS belongs to the handshake, so it is not set by hand.
    if (FSettings.FlowControl != QLatin1String("Hardware"))
        FPort.setRequestToSend(false);
    // Cleared before the event, so that a line failure during the handler is handled as one.
    FInCall = false;
    if (OnAfterOpen)
        OnAfterOpen();
}

void TComPort::Close() {
    if (!FPort.isOpen())
        return;
    if (OnBeforeClose)
        OnBeforeClose();
    FInCall = true;
    FPort.close();
    FInCall = false;
    if (OnAfterClose)
        OnAfterClose();
}

QByteArray TComPort::Read(qint64 count) {
    // Comes before the open check: asking for nothing gives an empty result even on a closed port.
    if (count <= 0)
        return {};
    if (!FPort.isOpen())
        throw OSError(QStringLiteral("Com port %1 is not open").arg(FSettings.Port).toStdString());
    return FPort.read(count);
}

void TComPort::Fail(const QString& message) {
    // With a handler set, Fail returns normally, so callers must leave by themselves after it, as
    // Open does.
    if (OnException) {
        OnException(message);
        return;
    }
    throw OSError(message.toStdString());
}

SerialLine::Settings TComPort::LineSettings() const {
    return lineOf(FSettings);
}

bool TComPort::Apply() {
    return FPort.apply(lineOf(FSettings));
}

void TComPort::LineError() {
    // Once the port is closed, further signals of the same failure end here.
    if (FInCall || !FPort.isOpen())
        return;
    // Outside our own calls an error means the line failed (a device unplugged, the other end
    // of a pseudo-terminal hung up); it would be reported again and again, so the port closes.
    Close();
    // Comes after OnBeforeClose and OnAfterClose, with the port already closed, so a handler that
    // calls Open gets a real attempt.
    if (OnError)
        OnError();
}
