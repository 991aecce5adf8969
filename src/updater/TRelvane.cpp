#include "updater/TRelvane.h"

#include "platform/IMessageBox.h"
#include "settings/IniFile.h"
#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"
#include "update/InstallerCheck.h"
#include "update/InstallerDownload.h"
#include "update/InstallerStart.h"
#include "update/VersionRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <exception>

TRelvane::TRelvane(RelvaneCommand command, const QString& updaterFolder, QObject* parent)
    : QObject(parent), FCommand(std::move(command)),
      FPlaces(RelvanePlaces::For(FCommand, updaterFolder)), download(new InstallerDownload(this)) {
    connect(download, &InstallerDownload::workBegin, this, &TRelvane::workBegin);
    connect(download, &InstallerDownload::work, this, &TRelvane::work);
    connect(download, &InstallerDownload::workEnd, this, &TRelvane::workEnd);
    connect(download, &InstallerDownload::finished, this, &TRelvane::downloaded);
}

TRelvane::~TRelvane() = default;

void TRelvane::FormCreate() {
    FWebApp = VersionAnswer();
    try {
        if (!QFileInfo(FPlaces.dataFolder).isDir())
            Velbrook_Lib::ForceDirs(FPlaces.dataFolder);
        if (!QFileInfo::exists(FPlaces.versionFile))
            IniFile(FPlaces.versionFile)
                .WriteString(FCommand.programName, QStringLiteral("Version"), QString());
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("FormCreate err : ") + QString::fromUtf8(e.what()));
    }
}

bool TRelvane::UpdateCheck() {
    QString installed;
    try {
        const IniFile ini(FPlaces.versionFile);
        const QStringList sections = ini.ReadSections();
        // A file without any section leaves nothing to compare with: no check.
        if (sections.isEmpty()) {
            TDebugWindow::Add(QStringLiteral("UpdateCheck err : the version file has no section"));
            return false;
        }
        installed = ini.ReadString(sections.first(), QStringLiteral("Version"), QString());
        QString error;
        if (!VersionRequest::Get(FPlaces.versionAddress, &FWebApp, &error))
            TDebugWindow::Add(QStringLiteral("UpdateCheck err : ") + error);
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("UpdateCheck err : ") + QString::fromUtf8(e.what()));
    }
    const QString published = FWebApp.Value(QStringLiteral("Version"));
    TDebugWindow::Add(QStringLiteral("UpdateCheck : installed ") + installed +
                      QStringLiteral(", published ") + published);
    return !published.isEmpty() && published != installed;
}

void TRelvane::FileDownLoad() {
    const QUrl url(FWebApp.Value(QStringLiteral("Download")));
    if (!download->start(url, FPlaces.installerFile, InstallerCheck::AnnouncedSize(FWebApp))) {
        TDebugWindow::Add(QStringLiteral("FileDownLoad err : ") + download->errorText());
        ErrorClose();
        installationError();
        emit finished();
    }
}

void TRelvane::downloaded(bool ok) {
    if (!ok) {
        // The download left no file. One longer than announced is not the installer: an
        // installation error like a mismatch; any other failure starts the program as well.
        TDebugWindow::Add(QStringLiteral("FileDownLoad err : ") + download->errorText());
        if (!download->overSize())
            ErrorClose();
        installationError();
        emit finished();
        return;
    }
    QString reason;
    const InstallerCheck::Result result =
        InstallerCheck::Check(FPlaces.installerFile, FWebApp, &reason);
    if (result != InstallerCheck::Result::Match) {
        TDebugWindow::Add(QStringLiteral("FileDownLoad err : ") + reason);
        // What is not the announced installer is not left for anyone to start.
        QFile::remove(FPlaces.installerFile);
    }
    switch (result) {
    case InstallerCheck::Result::Match:
        // A failure to start is not reported; the next sign-on tries again.
        InstallerStart::Start(FPlaces.installerFile,
                              InstallerStart::Arguments(FWebApp.Value(QStringLiteral("ExecOption")),
                                                        FCommand.passed));
        TDebugWindow::Add(QStringLiteral("FileDownLoad : installer started"));
        break;
    case InstallerCheck::Result::Unreadable:
        ErrorClose();
        break;
    default:
        installationError();
        break;
    }
    emit finished();
}

void TRelvane::installationError() {
    // The program is not started here: the message asks the user to start it again.
    ShowAndWait(QStringLiteral("설치 오류입니다.\r\r프로그램을 다시 실행하세요."));
}

void TRelvane::ErrorClose() {
    StartProgram();
    emit closeRequested();
}

void TRelvane::StartProgram() {
    if (programStarted)
        return;
    programStarted = true;
    const QStringList arguments =
        FCommand.passed.isEmpty() ? QStringList() : QStringList{FCommand.passed};
    // A failure to start is not reported.
    if (!QProcess::startDetached(FPlaces.programToStart, arguments))
        TDebugWindow::Add(QStringLiteral("StartProgram err : cannot start ") +
                          FPlaces.programToStart);
}
