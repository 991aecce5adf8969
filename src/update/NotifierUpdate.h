#pragma once

#include "update/ManifestCheck.h"
#include "update/VersionAnswer.h"
#include "update/VersionLabel.h"

#include <QObject>

class InstallerDownload;
class VersionRequest;
class QTimer;

// The notifier's own update, without widgets: the settings window makes one per opening,
// calls StartCheck() as the last step of its opening and StartUpdate() from lb_versionClick,
// and shows the signals (label, busy cursor, progress bar). Nothing here blocks.
class NotifierUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProgramName = "BrivantaOrder";

    explicit NotifierUpdate(QObject* parent = nullptr);
    ~NotifierUpdate() override;

    // Empties the label and NewVersion and asks the update host; checkFinished follows.
    void StartCheck();
    VersionLabelState state() const { return FState; }
    QString labelText() const { return VersionLabel::Text(FState, FOutcome.manifest.Version); }
    // Only the update-needed label reacts to a click (hand cursor); while the update's download
    // or installer runs, nothing does.
    bool isClickable() const { return FState == VersionLabelState::UpdateNeeded; }
    const VersionAnswer& NewVersion() const { return FNewVersion; }
    const ManifestOutcome& outcome() const { return FOutcome; }

    // The label's click: asks, downloads, checks and starts the installer. Does nothing unless
    // an update is needed, or while an update runs.
    void StartUpdate();
    bool isUpdating() const { return FUpdating; }
    // The last download's file, in a private folder of its own.
    QString installerFile() const { return FInstaller; }
    // The installer of the last update runs.
    bool isInstalling() const { return FState == VersionLabelState::Installing; }
    // The window closes during a download: the download stops, its partial file is removed
    // and logged, and the busy cursor goes. Does nothing when no download runs.
    void CancelUpdate();

signals:
    void checkFinished(VersionLabelState state);
    // The label's state changed on its own (the update runs, or is over).
    void labelChanged();
    // Show the busy cursor while true.
    void busyChanged(bool busy);
    // The progress bar: shown at 0 with the maximum, moved, set to the maximum and hidden.
    void downloadBegin(qint64 maximum);
    void downloadProgress(qint64 position);
    void downloadEnd();
    // The update ended: installerStarted false after the installation-error message or Cancel.
    void updateFinished(bool installerStarted);

private:
    void downloaded(bool ok);
    void endUpdate(bool started);
    void setBusy(bool busy);
    void setState(VersionLabelState state);
    void watchInstaller();

    VersionRequest* request;
    InstallerDownload* download;
    VersionAnswer FNewVersion;
    // The verified manifest of FNewVersion; what the update acts on.
    ManifestOutcome FOutcome;
    QString FLocalVersion;
    QString FInstaller;
    VersionLabelState FState = VersionLabelState::NoAnswer;
    bool FUpdating = false;
    bool FBusy = false;
    qint64 FInstallerPid = 0;
    QTimer* installerWatch;
};
