// vprinter: a receipt printer on a pseudo-terminal for the demo. Prints the slave device to
// use as the serial port, then every receipt as it arrives; stops on SIGINT, SIGTERM or SIGHUP
// (with --stdin also at the end of its input, whose keys p, c, n and o change its state).
#include "VirtualPrinter.h"

#include "platform/ProgramOptions.h"
#include "platform/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCommandLineParser p;
    p.addOption(QCommandLineOption(QStringLiteral("dir"), QString(), QStringLiteral("folder"),
                                   QStringLiteral("receipts")));
    p.addOption(QCommandLineOption(QStringLiteral("stdin")));
    const ProgramUsage usage{
        "vprinter",
        "vprinter [--stdin] [--dir DIR]\n",
        "A receipt printer on a pseudo-terminal for the demo: prints the device to use as the\n"
        "serial port, then every receipt as it arrives.\n"
        "  --dir DIR   folder for the receipts, NNNN.bin, .txt and .png (default: receipts)\n"
        "  --stdin     stop at the end of standard input (the controlling side has gone); its\n"
        "              keys p, c, n and o change the printer's paper, cover, near-end and\n"
        "              online state\n",
        {},
        {},
        &p};
    if (const auto rc = AnswerProgramOptions(argc, argv, usage))
        return *rc;
    if (!p.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "vprinter: takes no arguments besides its options\n");
        PrintProgramUsage(stderr, usage);
        return 2;
    }
    // Fonts for the receipt pictures; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vprinter"));

    VirtualPrinter printer(p.value(QStringLiteral("dir")));
    QString error;
    if (!printer.open(&error)) {
        fprintf(stdout, "vprinter error %s\n", error.toUtf8().constData());
        return 1;
    }
    TerminationSignals::install([] { QCoreApplication::quit(); });
    if (p.isSet(QStringLiteral("stdin"))) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [input, &printer] {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                input->setEnabled(false);
                QCoreApplication::quit();
            }
            for (ssize_t i = 0; i < n; ++i)
                printer.press(buf[i]);
        });
    }
    fprintf(stdout, "vprinter device %s\nvprinter ready\n", printer.device().toUtf8().constData());
    fflush(stdout);
    const int rc = app.exec();
    printer.flush();
    fprintf(stdout, "vprinter stopped after %d receipts\n", printer.receipts());
    fflush(stdout);
    return rc;
}
