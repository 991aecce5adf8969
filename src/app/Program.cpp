#include "app/Program.h"

#include "app/ReleaseGood.h"
#include "app/UFake.h"
#include "dm/Udm.h"
#include "exc/ExceptionCapture.h"
#include "exc/OrderApplication.h"
#include "platform/DisplayPlatform.h"
#include "platform/IdleMemory.h"
#include "platform/LocalTimeZone.h"
#include "platform/ModuleSoundPlayer.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/QtMessageFilter.h"
#include "platform/SingleInstance.h"
#include "platform/SystemNetworkWatch.h"
#include "platform/TerminationSignals.h"
#include "platform/UiFonts.h"
#include "platform/WidgetMessageBox.h"
#include "settings/SettingsStore.h"
#include "support/DebugMemoWindow.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"
#include "ui/UiArt.h"
#include "update/UpdateSignature.h"

#include <QApplication>
#include <QProcess>

namespace {
// BRIVANTA_DEBUG=window opens the trace window; =file also writes debug.txt.
void switchOnTrace() {
    DebugMemoWindow::Install();
    const QByteArray mode = qgetenv("BRIVANTA_DEBUG");
    if (mode == "window" || mode == "file")
        TDebugWindow::UseDebugWin();
    if (mode == "file")
        TDebugWindow::UseFileSave();
}
} // namespace

QString NoRuntimeFolderText() {
    return QStringLiteral("사용자 전용 실행 폴더를 만들 수 없어 프로그램을 시작하지 못했습니다. "
                          "홈 폴더의 권한을 확인하세요.");
}

int RunBrivantaOrder(int argc, char** argv) {
    LocalTimeZone::Pin();
    QtMessageFilter::Install();
    const DisplayPlatformChoice display = DisplayPlatform::Apply();
    OrderApplication app(argc, argv);
    app.setOnException(&ExceptionCapture::FExceptionEvent);
    app.setApplicationName(QStringLiteral("BrivantaOrder"));
    app.setApplicationDisplayName(QStringLiteral("브리반타"));
    app.setQuitOnLastWindowClosed(false);
    QFont font = QApplication::font();
    font.setFamilies(UiFonts::MalgunFamilies());
    QApplication::setFont(font);
    QApplication::setWindowIcon(UiArt::ProgramIcon());

    // The lock and the wake-up socket live only in a folder of this user alone: in a shared
    // folder, another user's planted lock or socket would stop or steer the notifier.
    if (Paths::RuntimeDir().isEmpty()) {
        TErrorManager::UseErrorManager();
        TErrorManager::Log(QStringLiteral("RuntimeDir err : no private runtime folder: ") +
                           Paths::RuntimeDirError());
        WidgetMessageBox box;
        box.show(NoRuntimeFolderText() + QLatin1Char('\n') + Paths::RuntimeDirError(), false);
        return 1;
    }
    SingleInstance instance;
    if (!instance.tryLock()) {
        // A second start wakes the running copy and ends; nothing is shown.
        SingleInstance::sendMessage(Tfm_orderFake::WM_SHOWAPP);
        return 0;
    }

    // Ended by the session or a service manager: the same clean end as the tray menu's exit.
    TerminationSignals::install([] {
        if (fm_orderFake)
            fm_orderFake->SendForm_Close();
        else
            QCoreApplication::exit(0);
    });
    WidgetMessageBox messageBox;
    IMessageBox::setInstance(&messageBox);
    IMessageBox::setTrace(&TDebugWindow::Add);
    ModuleSoundPlayer soundPlayer(ModuleSoundPlayer::BesideProgram(), &TErrorManager::LogAndTrace);
    ISoundPlayer::setInstance(&soundPlayer);
    SystemNetworkWatch networkWatch;
    INetworkWatch::setInstance(&networkWatch);
    IdleMemory idleMemory;
    switchOnTrace();
    TDebugWindow::Add(display.reason);
    // Files an older version or installer left open to other users (umask 022) are closed
    // before anything reads them; the error log names it once it exists.
    QStringList tightenFailures;
    const int tightened = PrivateFiles::Tighten(
        {Paths::DataDir(), Paths::KeyFile(), Paths::AppDir() + QStringLiteral("/debug.txt")},
        &tightenFailures);
    // Credentials an older file kept in plain are sealed before anything reads them.
    SettingsStore::ProtectStoredCredentials();

    dm = new Tdm();
    fm_orderFake = new Tfm_orderFake();
    if (tightened > 0)
        TErrorManager::LogAndTrace(
            QStringLiteral("PrivateFiles : %1 files and folders were open to other users; now "
                           "they are the user's alone")
                .arg(tightened));
    if (!tightenFailures.isEmpty())
        TErrorManager::LogAndTrace(QStringLiteral("PrivateFiles err : cannot close ") +
                                   tightenFailures.join(QStringLiteral("; ")));
    UpdateSignature::NoteKeyAtStart();
    ReleaseGood::Watch(fm_orderFake);
    QObject::connect(&instance, &SingleInstance::messageReceived, fm_orderFake,
                     &Tfm_orderFake::WMShowApp);
    QObject::connect(fm_orderFake, &Tfm_orderFake::restartRequested, &app, [&instance] {
        // Let the name go first, so the new copy is the one that keeps running.
        instance.release();
        QProcess::startDetached(Paths::AppFile(), {});
        QCoreApplication::exit(0);
    });
    instance.listen();

    const int rc = app.exec();
    ReleaseGood::CleanEnd();

    delete fm_orderFake;
    fm_orderFake = nullptr;
    ExceptionCapture::Finalize();
    delete dm;
    dm = nullptr;
    IMessageBox::setInstance(nullptr);
    IMessageBox::setTrace(nullptr);
    ISoundPlayer::setInstance(nullptr);
    INetworkWatch::setInstance(nullptr);
    instance.release();
    return rc;
}
