#include "common/PrivateKeyring.h"

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
const QString kService = QStringLiteral("org.freedesktop.secrets");

// Leaves p null, and does nothing if it already was, so a start that failed halfway can be cleaned
// up the same way. Blocks for up to three seconds after terminate before it kills.
void end(std::unique_ptr<QProcess>& p) {
    if (!p)
        return;
    p->terminate();
    if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
    }
    p.reset();
}
} // namespace

PrivateKeyring::PrivateKeyring(const QString& folder) : dir(folder) {}

PrivateKeyring::~PrivateKeyring() {
    // The service goes before the bus it is connected to.
    end(keyring);
    end(bus);
}

bool PrivateKeyring::available() {
    for (const char* tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

QString PrivateKeyring::call(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("dbus-send"),
            QStringList{QStringLiteral("--bus=") + busAddress, QStringLiteral("--print-reply"),
                        QStringLiteral("--dest=") + kService} +
                arguments);
    // An error reply makes dbus-send exit with a nonzero status, so it gives an empty string just
    // as a timeout does. A successful call is not empty, since --print-reply prints at least the
    // reply's header; lock relies on that.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool PrivateKeyring::startBus(QString* error) {
    QDir().mkpath(dir + "/home/.local/share");
    QDir().mkpath(dir + "/run");
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(dir + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The address is fixed here rather than read from the daemon, so the config file, call and the
    // service's environment all use the same one.
    busAddress = QStringLiteral("unix:path=") + dir + QStringLiteral("/bus");
    // A bus that starts no services of its own: the system's activation file would start a
    // second keyring daemon beside ours.
    const QString config = dir + QStringLiteral("/bus.conf");
    TestUtil::writeFile(config,
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                        "Configuration 1.0//EN\" "
                        "\"http://www.freedesktop.org/standards/dbus/1.0/"
                        "busconfig.dtd\">\n<busconfig><type>session</type><listen>" +
                            busAddress.toUtf8() +
                            "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                            "own=\"*\"/></policy>"
                            "</busconfig>\n");
    bus = std::make_unique<QProcess>();
    bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus->start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    // The daemon prints its address because of --print-address=1; a readable line therefore shows
    // that it is up. The line itself is not read.
    if (!bus->waitForStarted() || !TestUtil::waitFor([&] { return bus->canReadLine(); }, 10000)) {
        *error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    return true;
}

bool PrivateKeyring::start(QString* error) {
    // On failure here or below, processes already started keep running until the destructor ends
    // them.
    if (!startBus(error))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    // Home, data and runtime folders all point below dir, so the daemon keeps its keyring files
    // there and not in the user's own home.
    env.insert("HOME", dir + "/home");
    env.insert("XDG_DATA_HOME", dir + "/home/.local/share");
    env.insert("XDG_RUNTIME_DIR", dir + "/run");
    env.remove("DISPLAY");
    keyring = std::make_unique<QProcess>();
    keyring->setProcessEnvironment(env);
    keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    keyring->start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets")});
    if (!keyring->waitForStarted()) {
        *error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    keyring->write("test-keyring-password");
    // With --unlock the daemon reads the password up to the end of its input, so it goes on only
    // after this close. The password is sent without a newline, which would count as part of it.
    keyring->closeWriteChannel();
    // Ready once its login keyring answers as the default.
    if (!TestUtil::waitFor(
            [&] {
                // ReadAlias answers with the path "/" while no default collection exists, so a
                // reply alone is not enough; the path must contain /collection/.
                return call({QStringLiteral("/org/freedesktop/secrets"),
                             QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
                             QStringLiteral("string:default")})
                    .contains(QStringLiteral("/collection/"));
            },
            15000)) {
        *error = QStringLiteral("the keyring did not come up on the private bus");
        return false;
    }
    return true;
}

int PrivateKeyring::items(const QString& attribute, const QString& value) {
    const QString reply = call({QStringLiteral("/org/freedesktop/secrets"),
                                QStringLiteral("org.freedesktop.Secret.Service.SearchItems"),
                                QStringLiteral("dict:string:string:") + attribute + ',' + value});
    // SearchItems returns two lists, unlocked and locked items, and the count covers both. Zero
    // can also mean that the call failed.
    return int(reply.count(QStringLiteral("object path \"/org/freedesktop/secrets/collection/")));
}

bool PrivateKeyring::lock() {
    const QString reply = call({QStringLiteral("/org/freedesktop/secrets"),
                                QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
                                QStringLiteral("string:default")});
    const qsizetype at = reply.indexOf(QStringLiteral("\"/"));
    if (at < 0)
        return false;
    // Cuts out the text between the quotes: for "/a/b" with its opening quote at 0 and closing
    // quote at 5, this takes 5 - 0 - 1 = 4 characters from position 1, giving /a/b.
    const QString path = reply.mid(at + 1, reply.indexOf('"', at + 1) - at - 1);
    // True means that the Lock call was answered; the content of the reply is not looked at.
    return !call({QStringLiteral("/org/freedesktop/secrets"),
                  QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                  QStringLiteral("array:objpath:") + path})
                .isEmpty();
}

bool PrivateKeyring::startSilent(QString* error) {
    if (!startBus(error))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    // Kept in the same member as the real daemon, so the destructor ends it the same way.
    keyring = std::make_unique<QProcess>();
    keyring->setProcessEnvironment(env);
    keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Owns the name and never runs a loop: every call to it waits for an answer that never comes.
    keyring->start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import dbus, time\n"
                                   "dbus.SessionBus().request_name('org.freedesktop.secrets')\n"
                                   "print('ready', flush=True)\n"
                                   "time.sleep(600)\n")});
    // The script prints its line after request_name has returned, and flushes it because output to
    // a pipe is buffered. Once a line is readable, the name has been requested.
    if (!keyring->waitForStarted() ||
        !TestUtil::waitFor([&] { return keyring->canReadLine(); }, 15000)) {
        *error = QStringLiteral("the silent service did not take the name");
        return false;
    }
    return true;
}
