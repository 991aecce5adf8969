#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// A desktop keyring of the test's own: a private session bus (dbus-daemon) and gnome-keyring's
// Secret Service on it, its login keyring made and unlocked with a password given on its
// standard input. Asked about and locked through dbus-send. Ended with the object.
class PrivateKeyring {
public:
    explicit PrivateKeyring(const QString& dir);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // dbus-daemon, dbus-send and gnome-keyring-daemon are installed.
    static bool available();
    bool start(QString* error);
    // Instead of the keyring, a service that owns its name and never answers (python3-dbus).
    bool startSilent(QString* error);
    // For DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return busAddress; }
    // Items with these attributes ("key=value" pairs) in the keyring.
    int items(const QString& attribute, const QString& value);
    // Locks the default keyring, as a screen lock or a session without a login password does.
    bool lock();

private:
    bool startBus(QString* error);
    QString call(const QStringList& arguments);

    QString dir;
    QString busAddress;
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> keyring;
};
