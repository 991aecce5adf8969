#pragma once

#include "update/ManifestCheck.h"
#include "update/VersionAnswer.h"
#include "updater/RelvaneCommand.h"

#include <QObject>

class InstallerDownload;
class VersionRequest;

// Relvane's run without its window: prepare the version file, settle a new version's trial,
// check the published release within the check's deadline, and start the program. The program
// never waits for an update: with one to install it is started at once and the installer is
// downloaded meanwhile, within a deadline that follows from its signed size, then checked and
// started (it ends the running program itself). Whatever fails is written once to the error
// log and left for the next sign-on; no box is shown (nobody asked for this update). The
// progress window shows the work signals; finished() ends the program.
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
    // Asks the update host and goes on by itself: the program is started, and with a verified
    // manifest of a release to install whose rollout share takes this installation,
    // downloadStarted() and the download follow. finished() ends the run.
    void UpdateCheck();
    // An update is being installed in this run.
    bool updating() const { return FUpdating; }
    // The last download's file, in a private folder of its own.
    QString installerFile() const { return FInstaller; }
    // Starts the program (once per run) and asks the window to close.
    void ErrorClose();
    // Starts the program with the passed argument; at most once per run.
    void StartProgram();
    // Starts it once more (the trial's supervisor, after an abnormal end).
    void StartProgramAgain();
    bool programWasStarted() const { return programStarted; }

signals:
    // Show the progress window.
    void downloadStarted();
    void workBegin(qint64 expected);
    void work(qint64 received);
    void workEnd();
    void closeRequested();
    void finished();

private:
    void checked(bool answered, const VersionAnswer& answer);
    bool decide(bool answered);
    void FileDownLoad();
    void downloaded(bool ok);
    void fail(const QString& line);

    RelvaneCommand FCommand;
    RelvanePlaces FPlaces;
    VersionAnswer FWebApp;
    ManifestOutcome FOutcome;
    VersionRequest* request;
    InstallerDownload* download;
    QString FInstalled;
    QString FInstaller;
    bool programStarted = false;
    bool FUpdating = false;
};
