#include "updater/Relvane.h"

#include "platform/Paths.h"
#include "support/uDebugWin.h"
#include "updater/TFm_AppUpdate.h"
#include "updater/TRelvane.h"
#include "updater/UpdaterMessageBox.h"

#include <QApplication>

int RunRelvane(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Relvane"));
    // The window hides on an error path while a message may still follow.
    app.setQuitOnLastWindowClosed(false);

    const RelvaneCommand command = RelvaneCommand::FromArguments(app.arguments().mid(1));
    if (!command.isComplete())
        return 0;
    // BRIVANTA_DEBUG=file writes the trace into debug.txt beside Relvane.
    if (qgetenv("BRIVANTA_DEBUG") == "file") {
        TDebugWindow::UseDebugWin();
        TDebugWindow::UseFileSave();
    }
    UpdaterMessageBox messageBox;
    IMessageBox::setInstance(&messageBox);

    TRelvane relvane(command, Paths::AppDir());
    relvane.FormCreate();
    int rc = 0;
    if (relvane.UpdateCheck()) {
        TFm_AppUpdate window(&relvane);
        QObject::connect(&relvane, &TRelvane::finished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        rc = app.exec();
    } else {
        relvane.StartProgram();
    }
    IMessageBox::setInstance(nullptr);
    return rc;
}
