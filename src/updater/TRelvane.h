#pragma once

#include "update/VersionAnswer.h"
#include "updater/RelvaneCommand.h"

#include <QObject>

class InstallerDownload;

// Relvane's run without its window: prepare the version file, check the published version,
// then start the program, or download, check and start the installer. The progress window
// shows the work signals; finished() ends the program.
class TRelvane : public QObject {
    Q_OBJECT
public:
    TRelvane(RelvaneCommand command, const QString& updaterFolder, QObject* parent = nullptr);
    ~TRelvane() override;

    const RelvanePlaces& places() const { return FPlaces; }
    const VersionAnswer& WebApp() const { return FWebApp; }

    // Makes the data folder and, when missing, the version file with an empty Version.
    void FormCreate();
    // Whether an update is to be installed (the event loop runs while the host answers).
    bool UpdateCheck();
    // Downloads, checks and starts the installer; finished() follows.
    void FileDownLoad();
    // Starts the program (once per run) and asks the window to close.
    void ErrorClose();
    // Starts the program with the passed argument; at most once per run.
    void StartProgram();

signals:
    void workBegin(qint64 expected);
    void work(qint64 received);
    void workEnd();
    void closeRequested();
    void finished();

private:
    void downloaded(bool ok);
    void installationError();

    RelvaneCommand FCommand;
    RelvanePlaces FPlaces;
    VersionAnswer FWebApp;
    InstallerDownload* download;
    bool programStarted = false;
};
