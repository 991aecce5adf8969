#pragma once

#include "dm/TComSettings.h"
#include "platform/SerialLine.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class IniFile;

// A serial port with the behaviour the program relies on: settings loaded from and stored in
// an INI section, synchronous open and close, a notification for each arrival, and
// events around open and close. With OnException set, the port's own failures (cannot open or
// set up) go there; without it they are raised as OSError.
class TComPort : public QObject {
    Q_OBJECT
public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;

    const TComSettings& Settings() const { return FSettings; }
    // The settings as the line takes them.
    SerialLine::Settings LineSettings() const;
    // Raises ConvertError for a value outside the lists; an open port takes the new settings.
    void SetSettings(const TComSettings& settings);
    // Reads the keys present in the section over the current settings.
    void LoadSettings(const IniFile& ini, const QString& section);
    bool StoreSettings(IniFile& ini, const QString& section) const;

    // Opening an open port changes nothing.
    void Open();
    void Close();
    bool Connected() const { return FPort.isOpen(); }
    QByteArray Read(qint64 count);

    std::function<void()> OnBeforeOpen;
    std::function<void()> OnAfterOpen;
    std::function<void()> OnBeforeClose;
    std::function<void()> OnAfterClose;
    // The line failed while the port was open (the device went away, a read failed); the port
    // has been closed.
    std::function<void()> OnError;
    std::function<void(const QString&)> OnException;
    // Bytes arrived; the number waiting.
    std::function<void(qint32)> OnRxChar;

private:
    void Fail(const QString& message);
    bool Apply();
    void LineError();

    SerialLine FPort;
    TComSettings FSettings;
    // Set while a call of ours runs: errors seen then belong to that call.
    bool FInCall = false;
};
