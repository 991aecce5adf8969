#include "updater/Relvane.h"

#include "platform/Paths.h"
#include "support/uDebugWin.h"
#include "updater/TFm_AppUpdate.h"
#include "updater/TRelvane.h"
#include "updater/TrialSupervisor.h"

#include <QApplication>

int RunRelvane(int argc, char** argv) {
    // Read before the application exists: without its arguments Relvane ends at once, also
    // where there is no display to open.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const RelvaneCommand command = RelvaneCommand::FromArguments(arguments);
    if (!command.isComplete())
        return 0;

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Relvane"));
    // The run ends on finished(), not when the window closes on an error path.
    app.setQuitOnLastWindowClosed(false);
    // BRIVANTA_DEBUG=file writes the trace into debug.txt beside Relvane.
    if (qgetenv("BRIVANTA_DEBUG") == "file") {
        TDebugWindow::UseDebugWin();
        TDebugWindow::UseFileSave();
    }
    TRelvane relvane(command, Paths::AppDir());
    TFm_AppUpdate window(&relvane);
    QObject::connect(&relvane, &TRelvane::downloadStarted, &window, &QWidget::show);
    // A program on trial that this run started is watched until its trial has settled.
    TrialSupervisor supervisor(&relvane);
    QObject::connect(
        &relvane, &TRelvane::finished, &supervisor,
        [&relvane, &supervisor] {
            if (relvane.updating())
                QCoreApplication::quit();
            else
                supervisor.Start();
        },
        Qt::QueuedConnection);
    QObject::connect(&supervisor, &TrialSupervisor::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    relvane.FormCreate();
    relvane.SettleTrial();
    relvane.UpdateCheck();
    const int rc = app.exec();
    return rc;
}
