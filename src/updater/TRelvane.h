#pragma once

#include "update/ManifestCheck.h"
#include "update/VersionAnswer.h"
#include "updater/RelvaneCommand.h"

#include <QObject>

class InstallerDownload;

// Relvane's run without its window: prepare the version file, settle a new version's trial,
// check the published release, then start the program, or download, check and start the
// installer. Whatever fails, the installed program is started and the failure goes to the
// error log; no box is shown (nobody asked for this update). The progress window shows the work
// signals; finished() ends the program.
class TRelvane : public QObject {
    Q_OBJECT
public:
    TRelvane(RelvaneCommand command, const QString& updaterFolder, QObject* parent = nullptr);
    ~TRelvane() override;

    const RelvanePlaces& places() const { return FPlaces; }
    const VersionAnswer& WebApp() const { return FWebApp; }
    const ManifestOutcome& outcome() const { return FOutcome; }

    // Makes the data folder and, when missing, the version file with an empty Version; the
    // error log goes to the data folder's log folder.
    void FormCreate();
    // Before anything else: a new version that ended abnormally twice is replaced by the kept
    // one; true when that happened.
    bool SettleTrial();
    // Whether an update is to be installed (the event loop runs while the host answers): a
    // verified manifest of a release to install whose rollout share takes this installation.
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
    void fail(const QString& line);

    RelvaneCommand FCommand;
    RelvanePlaces FPlaces;
    VersionAnswer FWebApp;
    ManifestOutcome FOutcome;
    InstallerDownload* download;
    bool programStarted = false;
};
