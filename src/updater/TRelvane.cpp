#include "updater/TRelvane.h"

#include "settings/IniFile.h"
#include "support/ErrorManager.h"
#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"
#include "update/InstallerCheck.h"
#include "update/InstallerDownload.h"
#include "update/InstallerFile.h"
#include "update/InstallerStart.h"
#include "update/ReleaseTrial.h"
#include "update/Rollout.h"
#include "update/UpdateSignature.h"
#include "update/VersionRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <exception>

TRelvane::TRelvane(RelvaneCommand command, const QString& updaterFolder, QObject* parent)
    : QObject(parent), FCommand(std::move(command)),
      FPlaces(RelvanePlaces::For(FCommand, updaterFolder)), request(new VersionRequest(this)),
      download(new InstallerDownload(this)) {
    connect(download, &InstallerDownload::workBegin, this, &TRelvane::workBegin);
    connect(download, &InstallerDownload::work, this, &TRelvane::work);
    connect(download, &InstallerDownload::workEnd, this, &TRelvane::workEnd);
    connect(download, &InstallerDownload::finished, this, &TRelvane::downloaded);
}

TRelvane::~TRelvane() = default;

void TRelvane::FormCreate() {
    FWebApp = VersionAnswer();
    TErrorManager::UseErrorManager();
    TErrorManager::SetPath(FPlaces.dataFolder + QStringLiteral("/log/"));
    UpdateSignature::NoteKeyAtStart();
    try {
        if (!QFileInfo(FPlaces.dataFolder).isDir())
            Velbrook_Lib::ForceDirs(FPlaces.dataFolder);
        // An existing file is left alone, as its Version is what the published release is compared
        // with. Writing even an empty Version gives a new file the section that UpdateCheck()
        // needs to go on.
        if (!QFileInfo::exists(FPlaces.versionFile))
            IniFile(FPlaces.versionFile)
                .WriteString(FCommand.programName, QStringLiteral("Version"), QString());
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("FormCreate err : ") + QString::fromUtf8(e.what()));
    }
}

bool TRelvane::SettleTrial() {
    try {
        return ReleaseTrial(FPlaces.dataFolder, FPlaces.programToStart).Settle().rolledBack;
    } catch (const std::exception& e) {
        // A failed rollback counts as none: it is logged, and the caller can go on with the run.
        TErrorManager::LogAndTrace(QStringLiteral("Rollback err : ") + QString::fromUtf8(e.what()));
    }
    return false;
}

void TRelvane::UpdateCheck() {
    try {
        const IniFile ini(FPlaces.versionFile);
        const QStringList sections = ini.ReadSections();
        // A file without any section leaves nothing to compare with: no check.
        if (sections.isEmpty()) {
            TDebugWindow::Add(QStringLiteral("UpdateCheck err : the version file has no section"));
            checked(false, VersionAnswer());
            return;
        }
        FInstalled = ini.ReadString(sections.first(), QStringLiteral("Version"), QString());
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("UpdateCheck err : ") + QString::fromUtf8(e.what()));
        checked(false, VersionAnswer());
        return;
    }
    connect(request, &VersionRequest::finished, this, &TRelvane::checked, Qt::UniqueConnection);
    request->start(FPlaces.versionAddress);
}

void TRelvane::checked(bool answered, const VersionAnswer& answer) {
    FWebApp = answer;
    if (answered)
        ReleaseTrial(FPlaces.dataFolder, FPlaces.programToStart).HostTimeSeen(answer.hostTime());
    if (!answered) {
        // A host that keeps the shop waiting is worth a line; one that is down is not news.
        if (request->missedDeadline())
            TErrorManager::LogAndTrace(QStringLiteral("UpdateCheck err : ") + request->errorText());
        else
            TDebugWindow::Add(QStringLiteral("UpdateCheck err : ") + request->errorText());
    }
    FUpdating = decide(answered);
    // The program first: nothing that follows keeps the shop waiting for it.
    StartProgram();
    if (!FUpdating) {
        emit finished();
        return;
    }
    emit downloadStarted();
    FileDownLoad();
}

bool TRelvane::decide(bool answered) {
    if (!answered)
        return false;
    const QString product = RelvanePlaces::VersionName(FCommand.programName);
    FOutcome = ManifestCheck::Check(FWebApp, product, FInstalled, FPlaces.dataFolder);
    TDebugWindow::Add(QStringLiteral("UpdateCheck : installed ") + FInstalled +
                      QStringLiteral(", published ") + FOutcome.manifest.Version);
    if (FOutcome.verdict == ManifestVerdict::Refused) {
        TErrorManager::LogAndTrace(QStringLiteral("UpdateCheck refused : ") + FOutcome.reason);
        return false;
    }
    if (FOutcome.verdict != ManifestVerdict::Install)
        return false;
    const QString shop = Rollout::ShopIdIn(FPlaces.dataFolder);
    const int bucket = Rollout::Bucket(shop, FOutcome.manifest.Version);
    if (bucket >= FOutcome.manifest.rolloutShare()) {
        TDebugWindow::Add(QStringLiteral("UpdateCheck : %1 not yet here (bucket %2, share %3%)")
                              .arg(FOutcome.manifest.Version)
                              .arg(bucket)
                              .arg(FOutcome.manifest.rolloutShare()));
        return false;
    }
    return true;
}

void TRelvane::FileDownLoad() {
    const QUrl url(FWebApp.Value(QStringLiteral("Download")));
    const qint64 size = FOutcome.manifest.size();
    QString error;
    FInstaller = InstallerFile::NewPath(FCommand.programName, &error);
    if (FInstaller.isEmpty() ||
        !download->start(url, FInstaller, size, InstallerDownload::DeadlineMs(size))) {
        if (!FInstaller.isEmpty())
            error = download->errorText();
        InstallerFile::Remove(FInstaller);
        fail(QStringLiteral("FileDownLoad err : ") + error);
        emit finished();
    }
}

void TRelvane::downloaded(bool ok) {
    if (!ok) {
        // The download left no file.
        fail(QStringLiteral("FileDownLoad err : ") + download->errorText());
        emit finished();
        return;
    }
    QString reason;
    if (InstallerCheck::Check(FInstaller, FWebApp, FOutcome.manifest, &reason) !=
        InstallerCheck::Result::Match) {
        // What is not the announced installer is not left for anyone to start.
        InstallerFile::Remove(FInstaller);
        fail(QStringLiteral("FileDownLoad err : ") + reason);
    } else if (!InstallerStart::Start(
                   FInstaller,
                   InstallerStart::Arguments(FOutcome.manifest.ExecOption, FCommand.passed))) {
        fail(QStringLiteral("FileDownLoad err : cannot start the installer ") + FInstaller);
    } else {
        TDebugWindow::Add(QStringLiteral("FileDownLoad : installer started"));
    }
    emit finished();
}

void TRelvane::fail(const QString& line) {
    TErrorManager::LogAndTrace(line);
    ErrorClose();
}

void TRelvane::ErrorClose() {
    StartProgram();
    emit closeRequested();
}

void TRelvane::StartProgramAgain() {
    programStarted = false;
    StartProgram();
}

void TRelvane::StartProgram() {
    if (programStarted)
        return;
    // Set before the attempt, so a start that fails is not tried again either.
    programStarted = true;
    // An empty passed argument is left out altogether, so the program does not receive an empty
    // string as its first argument.
    const QStringList arguments =
        FCommand.passed.isEmpty() ? QStringList() : QStringList{FCommand.passed};
    // Called ahead of the launch, and therefore also when the launch then fails.
    ReleaseTrial(FPlaces.dataFolder, FPlaces.programToStart).Started();
    if (!QProcess::startDetached(FPlaces.programToStart, arguments))
        TErrorManager::LogAndTrace(QStringLiteral("StartProgram err : cannot start ") +
                                   FPlaces.programToStart);
}
