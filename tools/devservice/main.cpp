// The development ordering service: plays the ordering service on loopback for the tests and the
// demo. Prints where it listens and where its CA file is, then serves until SIGTERM, SIGINT,
// the "quit" command or (with --stdin) the end of its input.
#include "AdminChannel.h"
#include "Service.h"

#include "platform/ProgramOptions.h"
#include "platform/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {
// Writes one status line and flushes it at once. Standard output is usually buffered when it goes
// to a pipe, and a program waiting there for "ready" would otherwise see nothing.
void say(const QString& text) {
    const QByteArray line = (QStringLiteral("devservice ") + text + QLatin1Char('\n')).toUtf8();
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
}

// Text that is not a number reads as 0, which is also the default and means any free port.
quint16 portOption(const QCommandLineParser& p, const QString& name) {
    return quint16(p.value(name).toUInt());
}
} // namespace

int main(int argc, char** argv) {
    QCommandLineParser p;
    // The options carry no description of their own, because the help text is written out in usage
    // below; a new option has to be added in both places.
    const auto opt = [&](const char* name, const char* def) {
        p.addOption(QCommandLineOption(QString::fromLatin1(name), QString(),
                                       QStringLiteral("value"), QString::fromLatin1(def)));
    };
    opt("dir", "");
    opt("fixtures", DEVSERVICE_FIXTURES_DIR);
    opt("web-port", "0");
    opt("order-port", "0");
    opt("update-port", "0");
    opt("report-port", "0");
    opt("admin-port", "0");
    p.addOption(QCommandLineOption(QStringLiteral("stdin")));
    const ProgramUsage usage{
        "devservice",
        "devservice [--stdin] [--dir DIR] [--fixtures DIR] [--PLACE-port PORT]\n",
        "The development ordering service on loopback, for the tests and the demo. Prints\n"
        "where it listens and its CA file, then serves until SIGTERM, SIGINT or \"quit\".\n"
        "  --dir DIR          folder for the certificates (default: a temporary folder)\n"
        "  --fixtures DIR     folder of shops.json, orders.json, versions.json, stream.json\n"
        "  --web-port, --order-port, --update-port, --report-port, --admin-port PORT\n"
        "                     the ports (default 0: any free port)\n"
        "  --stdin            read commands from standard input and stop at its end\n",
        {},
        {},
        &p};
    // A returned value is the exit code and ends the program here, before an application object,
    // folder or port exists.
    if (const auto rc = AnswerProgramOptions(argc, argv, usage))
        return *rc;
    if (!p.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "devservice: takes no arguments besides its options\n");
        PrintProgramUsage(stderr, usage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devservice"));

    // Owns the temporary folder and removes it on exit. It is declared before service, so it is
    // destroyed after it and the certificates remain in place while the service exists. It stays
    // null when --dir is given, and that folder is kept.
    std::unique_ptr<QTemporaryDir> temp;
    QString dir = p.value(QStringLiteral("dir"));
    if (dir.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/devservice-XXXXXX"));
        if (!temp->isValid()) {
            say(QStringLiteral("error cannot make a temporary folder"));
            return 1;
        }
        dir = temp->path();
    } else {
        QDir().mkpath(dir);
    }

    Service service;
    Service::Ports wanted;
    wanted.web = portOption(p, QStringLiteral("web-port"));
    wanted.order = portOption(p, QStringLiteral("order-port"));
    wanted.update = portOption(p, QStringLiteral("update-port"));
    wanted.report = portOption(p, QStringLiteral("report-port"));
    QString error;
    // A failed start prints a single "error" line on standard output, so whoever waits for "ready"
    // also learns why it will not come.
    if (!service.start(dir, p.value(QStringLiteral("fixtures")), wanted, &error)) {
        say(QStringLiteral("error ") + error);
        return 1;
    }
    // Holds a pointer to service and is declared after it, so it is destroyed first.
    AdminChannel admin(&service);
    if (!admin.listen(portOption(p, QStringLiteral("admin-port")), &error)) {
        say(QStringLiteral("error ") + error);
        return 1;
    }
    if (p.isSet(QStringLiteral("stdin")))
        admin.readStdin();
    // Signals end the event loop instead of the process, so exec returns, "stopped" is printed and
    // the destructors run, which also removes the temporary folder.
    TerminationSignals::install([] { QCoreApplication::quit(); });
    QObject::connect(service.orderStream(), &OrderStream::announced,
                     [](const QString& line) { say(QStringLiteral("stream ") + line); });

    const auto host = [](quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    // The ports are asked from the service again because a wanted port of 0 is replaced by the one
    // actually opened.
    const Service::Ports ports = service.ports();
    say(QStringLiteral("web ") + host(ports.web));
    say(QStringLiteral("order ") + host(ports.order));
    say(QStringLiteral("update ") + host(ports.update));
    say(QStringLiteral("report ") + host(ports.report));
    say(QStringLiteral("admin ") + host(admin.port()));
    say(QStringLiteral("ca ") + service.caFile());
    // These lines repeat the addresses as NAME=value settings that a caller can put straight into
    // the environment of the program under test.
    say(QStringLiteral("env BRIVANTA_WEB_HOST=") + host(ports.web));
    say(QStringLiteral("env BRIVANTA_ORDER_HOST=") + host(ports.order));
    say(QStringLiteral("env BRIVANTA_UPDATE_HOST=") + host(ports.update));
    say(QStringLiteral("env BRIVANTA_REPORT_HOST=") + host(ports.report));
    say(QStringLiteral("env BRIVANTA_EXTRA_CA=") + service.caFile());
    say(QStringLiteral("env BRIVANTA_UPDATE_PUBKEY=") + QString::fromLatin1(service.updateKey()));
    // Comes after all addresses and settings, so a reader that has seen this line has everything
    // it needs.
    say(QStringLiteral("ready"));

    // The listeners are already open, but their events are handled only while this loop runs.
    const int rc = app.exec();
    say(QStringLiteral("stopped"));
    return rc;
}
