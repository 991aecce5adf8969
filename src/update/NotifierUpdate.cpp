/*
 * Takes the notifier's own update from the version question to a running installer, driven by
 * signals. A check reads the local version, asks the host and turns the answer into FOutcome and
 * FState. A click in the update-needed state asks the person, downloads, compares the file with
 * the verified manifest and starts it; a timer then watches the process and checks again once it
 * is gone. FUpdating holds off a second update or a new check until endUpdate.
 */
#include "update/NotifierUpdate.h"

#include "platform/IMessageBox.h"
#include "platform/Paths.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"
#include "update/InstallerCheck.h"
#include "update/InstallerDownload.h"
#include "update/InstallerFile.h"
#include "update/InstallerStart.h"
#include "update/ManifestCheck.h"
#include "update/UpdatePlaces.h"
#include "update/VersionRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>

namespace {
const QString kProgram = QString::fromLatin1(NotifierUpdate::kProgramName);
} // namespace

NotifierUpdate::NotifierUpdate(QObject* parent)
    : QObject(parent), request(new VersionRequest(this)), download(new InstallerDownload(this)),
      installerWatch(new QTimer(this)) {
    connect(installerWatch, &QTimer::timeout, this, &NotifierUpdate::watchInstaller);
    connect(request, &VersionRequest::finished, this,
            [this](bool answered, const VersionAnswer& answer) {
                if (!answered)
                    TDebugWindow::Add(QStringLiteral("VersionCheck err : ") + request->errorText());
                // Kept even when the manifest is refused, so NewVersion() can hold unverified
                // values; outcome() tells whether they may be used.
                FNewVersion = answer;
                FOutcome = ManifestOutcome();
                // The person asked: the rollout share applies to the automatic road only.
                if (answered) {
                    FOutcome =
                        ManifestCheck::Check(answer, kProgram, FLocalVersion, Paths::DataDir());
                    if (FOutcome.verdict == ManifestVerdict::Refused)
                        TErrorManager::LogAndTrace(QStringLiteral("VersionCheck refused : ") +
                                                   FOutcome.reason);
                }
                // Written directly, not through setState: a check reports through checkFinished
                // even when the state stays the same, and sends no labelChanged.
                FState = VersionLabel::StateFor(answered, FOutcome.verdict);
                emit checkFinished(FState);
            });
    connect(download, &InstallerDownload::workBegin, this, &NotifierUpdate::downloadBegin);
    connect(download, &InstallerDownload::work, this, &NotifierUpdate::downloadProgress);
    connect(download, &InstallerDownload::workEnd, this, &NotifierUpdate::downloadEnd);
    connect(download, &InstallerDownload::finished, this, &NotifierUpdate::downloaded);
}

NotifierUpdate::~NotifierUpdate() = default;

// The guard also protects the data: downloaded() still reads FNewVersion and FOutcome, which a
// check in the middle of an update would empty.
void NotifierUpdate::StartCheck() {
    // The label follows a running installer until it ends.
    if (FUpdating || isInstalling())
        return;
    FState = VersionLabelState::NoAnswer;
    FNewVersion = VersionAnswer();
    FOutcome = ManifestOutcome();
    try {
        // When the local version cannot be read there is nothing to compare with, so no request
        // goes out. checkFinished then comes before StartCheck returns, and listeners must be
        // connected by that time.
        FLocalVersion = UpdatePlaces::ReadLocalVersion();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("VersionCheck err : ") + QString::fromUtf8(e.what()));
        emit checkFinished(FState);
        return;
    }
    request->start(UpdatePlaces::VersionAddress(kProgram));
}

void NotifierUpdate::StartUpdate() {
    if (FState != VersionLabelState::UpdateNeeded || FUpdating)
        return;
    // Set before the question, so a click or a check that arrives while it is open is turned away.
    // Every way out from here must reach endUpdate, or no further update could start.
    FUpdating = true;
    if (!AskOkCancel(QStringLiteral("지금 업데이트를 진행하시겠습니까?"))) {
        endUpdate(false);
        return;
    }
    setBusy(true);
    setState(VersionLabelState::Downloading);
    const QUrl url(FNewVersion.Value(QStringLiteral("Download")));
    // The signed size serves twice: as the byte count the download may not pass and as the base of
    // its deadline.
    const qint64 size = FOutcome.manifest.size();
    QString error;
    FInstaller = InstallerFile::NewPath(kProgram, &error);
    // An empty path skips start(), and error then holds the text from NewPath; otherwise the text
    // comes from the download.
    if (FInstaller.isEmpty() ||
        !download->start(url, FInstaller, size, InstallerDownload::DeadlineMs(size))) {
        if (!FInstaller.isEmpty())
            error = download->errorText();
        InstallerFile::Remove(FInstaller);
        TDebugWindow::Add(QStringLiteral("lb_versionClick err : ") + error);
        // Called by hand so a download that did not start ends like one that failed: busy cursor
        // off, message shown, label clickable again.
        downloaded(false);
    }
}

void NotifierUpdate::downloaded(bool ok) {
    setBusy(false);
    const QString installer = FInstaller;
    QString reason = download->errorText();
    if (ok) {
        // The comparison must come before the start, because Start makes the file executable and
        // runs it. On a mismatch reason is what gets logged below.
        if (InstallerCheck::Check(installer, FNewVersion, FOutcome.manifest, &reason) ==
            InstallerCheck::Result::Match) {
            // Only the signed options reach the installer.
            if (!InstallerStart::Start(
                    installer,
                    InstallerStart::Arguments(FOutcome.manifest.ExecOption,
                                              QFileInfo(Paths::AppFile()).fileName()),
                    &FInstallerPid)) {
                TErrorManager::LogAndTrace(QStringLiteral("lb_versionClick err : cannot start ") +
                                           installer);
                setState(VersionLabelState::UpdateNeeded);
            } else {
                setState(VersionLabelState::Installing);
                // A detached process sends no signal at its end, so its id is looked up once a
                // second.
                installerWatch->start(1000);
            }
            endUpdate(true);
            return;
        }
        // What is not the announced installer is not left for anyone to start (a failed
        // download leaves no file).
        InstallerFile::Remove(installer);
    }
    TErrorManager::LogAndTrace(QStringLiteral("lb_versionClick err : ") + reason);
    ShowAndWait(QStringLiteral("설치 오류입니다.\r\n잠시 후 다시 시도하세요."));
    // Sent here as well as by the download's workEnd, so the progress bar also goes when no
    // transfer began. Listeners must bear it twice.
    emit downloadEnd();
    setState(VersionLabelState::UpdateNeeded);
    endUpdate(false);
}

// cancel() sends no signal, so downloaded() is not reached and its closing steps are repeated
// here, without the error message as the window is closing.
void NotifierUpdate::CancelUpdate() {
    if (!download->isRunning())
        return;
    download->cancel();
    const QString installer = FInstaller;
    // The file is looked for after cancel(), so the log tells what is really on the disk.
    const QString line = QStringLiteral("lb_versionClick : download cut short by closing the "
                                        "window, ") +
                         (QFile::exists(installer) ? QStringLiteral("partial file not removed: ")
                                                   : QStringLiteral("partial file removed: ")) +
                         installer;
    TErrorManager::LogAndTrace(line);
    emit downloadEnd();
    setBusy(false);
    setState(VersionLabelState::UpdateNeeded);
    endUpdate(false);
}

// Signals a change only, so callers may set the same state again without a needless repaint.
void NotifierUpdate::setState(VersionLabelState state) {
    if (FState == state)
        return;
    FState = state;
    emit labelChanged();
}

void NotifierUpdate::watchInstaller() {
    if (InstallerStart::IsRunning(FInstallerPid))
        return;
    installerWatch->stop();
    FInstallerPid = 0;
    // What the installer left decides the label, as at an opening.
    FState = VersionLabelState::NoAnswer;
    // FState had to leave Installing first: StartCheck returns at once while isInstalling() holds,
    // and the label would stay as it was.
    StartCheck();
}

// Repeated calls with the same value send nothing, so each busyChanged(true) is matched by one
// false even where several closing steps clear it.
void NotifierUpdate::setBusy(bool busy) {
    if (busy == FBusy)
        return;
    FBusy = busy;
    emit busyChanged(busy);
}

// The flag falls before the signal, so a listener may start a check or another update from its
// slot.
void NotifierUpdate::endUpdate(bool started) {
    FUpdating = false;
    emit updateFinished(started);
}
