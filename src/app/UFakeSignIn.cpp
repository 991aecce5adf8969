// The signed-in life: loading the shop, opening the socket, the timers, and its end.
#include "app/UFake.h"

#include "api/WaitingOrdersFetch.h"
#include "api/fun.h"
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "exc/ExceptionCapture.h"
#include "platform/DesktopNotices.h"
#include "platform/IMessageBox.h"
#include "platform/ISoundPlayer.h"
#include "settings/SettingsStore.h"
#include "signin/ULogin.h"
#include "support/uDebugWin.h"
#include "ui/FirstPaint.h"
#include "wait/UWait.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>

void Tfm_orderFake::ShowLoginForm() {
    auto* form = qobject_cast<Tfm_login*>(LoginForm.data());
    if (!form) {
        form = new Tfm_login();
        LoginForm = form;
        // Made at each sign-in window's turn, it goes with the controller.
        connect(this, &QObject::destroyed, form, [form] { delete form; });
    }
    form->isLogout = isLogout;
    form->FFormClose = [this](QObject*) { SendForm_Close(); };
    form->FOKLogin = [this](QObject*) { LoginForm_OKLogin(); };
    if (JvTrayIcon)
        JvTrayIcon->hide();
    form->show();
    form->raise();
    if (!FFirstShown) {
        FFirstShown = true;
        FirstPaint::Then(form, this, [this] { AfterFirstWindow(); });
    }
}

void Tfm_orderFake::ShowWaitForm() {
    auto* form = qobject_cast<Tfm_wait*>(WaitForm.data());
    if (!form) {
        form = new Tfm_wait();
        WaitForm = form;
        // Made once and kept, it goes with the controller.
        connect(this, &QObject::destroyed, form, [form] { delete form; });
        connect(this, &Tfm_orderFake::totalCntChanged, form->lb_cnt, &QLabel::setText);
    }
    form->SInfo = SInfo;
    form->FLogout = [this](QObject*) { SaveForm_Logout(); };
    form->FChangeSet = [this](QObject*) { Get_Setting(); };
    // A sign-out from the settings window left it in the normal band.
    form->SetStaysOnTop(true);
    form->show();
    form->raise();
    Tray()->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        TDebugWindow::Add(
            QStringLiteral("ShowWaitForm : no system tray; a second start shows the widget"));
    if (LoginForm) {
        LoginForm->hide();
        // Its pictures hold about 2 MB all day; a sign-out makes it again.
        LoginForm->deleteLater();
        LoginForm = nullptr;
    }
    RefreshPrinterLine();
}

void Tfm_orderFake::RefreshPrinterLine() {
    if (auto* form = qobject_cast<Tfm_wait*>(WaitForm.data()))
        form->ShowPrinterLine(PrintQueue().StateLine(), PrintQueue().StateLineIsAlarm());
    NotePrinterState();
}

void Tfm_orderFake::NotePrinterState() {
    // The shop may be at another program, the widget hidden behind it: the desktop tells too,
    // once per change, not per order or copy.
    const TPrintQueue& queue = PrintQueue();
    const bool alarm = queue.StateLineIsAlarm();
    const bool held = alarm && queue.state() == TPrintQueue::State::Held;
    const QString state =
        alarm ? queue.StateLine() + (held ? QStringLiteral(" (held)") : QString()) : QString();
    if (state == FNoticeState)
        return;
    FNoticeState = state;
    if (!FNotices) {
        FNotices = new TDesktopNotices(this);
        connect(FNotices, &TDesktopNotices::unanswered, this,
                [this](const QString& summary, const QString& body) {
                    Tray()->showMessage(summary, body, QSystemTrayIcon::Warning, 10000);
                });
    }
    if (state.isEmpty()) {
        FNotices->Close();
        return;
    }
    TDebugWindow::Add(QStringLiteral("DesktopNotice : ") + state);
    FNotices->Show(queue.StateLine(),
                   held ? QStringLiteral("주문이 출력을 기다립니다. 프린터가 준비되면 출력합니다.")
                        : QStringLiteral("프린터를 확인하세요."),
                   true);
}

void Tfm_orderFake::LoginForm_OKLogin() {
    OpenLedger();
    QCoreApplication::processEvents();
    SInfo = GetShopInfo(true);
    ExceptionCapture::RefreshShopId();
    if (!SInfo.errMsg.isEmpty()) {
        // "err": the query has told the user of the service's refusal already.
        if (SInfo.errMsg == QLatin1String("err"))
            BackToSignIn();
        else
            SignInFailed(SInfo.unreachable, SInfo.retryAfterMs);
        return;
    }
    TDebugWindow::Add(QStringLiteral("LoginForm_OKLogin Sinfo : ") + SInfo.shopName);
    // An order that arrives with the handshake waits until the print settings are loaded.
    FHoldMessages = true;
    const auto release = qScopeGuard([this] {
        FHoldMessages = false;
        // What a crash, an exit or a power cut left unfinished waits before the new events.
        ResumeUnfinished();
        QTimer::singleShot(0, this, &Tfm_orderFake::HandlePendingMessages);
        QTimer::singleShot(0, this, [this] {
            if (dm->ScWSClient->State() == sOpen)
                CatchUpAfterConnect();
        });
    });

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Queued: the handling waits for exchanges in local event loops, which must not run
    // inside the socket's own frame reading (more data arriving there re-enters it).
    connect(dm->ScWSClient, &TScWSClient::Message, this, &Tfm_orderFake::ScWSClientFrame,
            Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
    const bool open = dm->ScWSClient->Connect(SocketUrl());
    QGuiApplication::restoreOverrideCursor();
    const TScWSClient::Outcome outcome = dm->ScWSClient->LastOutcome();
    NoteSocketOutcome(open, outcome.unreachable, outcome.httpStatus, outcome.error);
    if (!open) {
        TDebugWindow::Add(QStringLiteral("err : ") + outcome.error);
        SignInFailed(outcome.unreachable, outcome.retryAfterMs);
        return;
    }

    try {
        PrintInfo = SettingsStore::GetPrintInfo();
        SInfo.useOrigin = PrintInfo.PrintOrigin == 0;
        Timer_autotop->setInterval(5000);
        if (SInfo.IconTop)
            Timer_autotop->start();
        else
            Timer_autotop->stop();
        SetConnWait(FSchedule.Scheduled());
        Timer_conn->start();
        Timer_poll->start(PollWaitMs());
        dm->PortInit();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("LoginForm_OKLogin err : ") + QString::fromUtf8(e.what()));
    }
    PrintQueue().SetPrinter(SInfo.PrinterName);
    ShowWaitForm();
}

QString Tfm_orderFake::SignInFailedText() {
    return QStringLiteral("로그인에 실패했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요.");
}

void Tfm_orderFake::SignInFailed(bool unreachable, qint64 retryAfterMs) {
    BackToSignIn();
    // An automatic sign-in that cannot reach the service waits for the network in the window.
    auto* form = qobject_cast<Tfm_login*>(LoginForm.data());
    if (unreachable && form && form->IsAutomaticSignIn()) {
        form->WaitForNetwork(retryAfterMs);
        return;
    }
    // The box after the sign-in window is back, so that it stands in front of it.
    ShowMessage(SignInFailedText());
}

void Tfm_orderFake::SaveForm_Logout() {
    ISoundPlayer::instance()->stop();
    BackToSignIn();
}

void Tfm_orderFake::BackToSignIn() {
    if (dm->ScWSClient->State() == sOpen)
        dm->ScWSClient->Close();
    isLogout = true;
    Timer_autotop->stop();
    Timer_conn->stop();
    Timer_catchUp->stop();
    Timer_poll->stop();
    ShowLoginForm();
}

void Tfm_orderFake::BeginEnding() {
    FEnding = true;
    // An exchange cut short by the end fails on purpose; that is nothing to report. The order
    // fetch under way is cut short at once.
    ExceptionCapture::Finalize();
    FOrders.SetEnding();
    if (FCatchUp)
        FCatchUp->Stop();
}

void Tfm_orderFake::SendForm_Close() {
    BeginEnding();
    try {
        ISoundPlayer::instance()->stop();
        EndReconnectAttempt();
        if (dm->ScWSClient->State() == sOpen)
            dm->ScWSClient->Close();
        dm->PortClose();
        dm->PortVClose();
    } catch (...) {
        // Ending goes on whatever fails here.
    }
    Timer_autotop->stop();
    Timer_conn->stop();
    Timer_catchUp->stop();
    Timer_poll->stop();
    // Not quit(): that asks every window to close first, and the widget only hides.
    QCoreApplication::exit(0);
}

void Tfm_orderFake::Get_Setting() {
    try {
        SInfo = GetShopInfo(true);
        ExceptionCapture::RefreshShopId();
        if (SInfo.IconTop)
            Timer_autotop->start();
        else
            Timer_autotop->stop();
        PrintInfo = SettingsStore::GetPrintInfo();
        SInfo.useOrigin = PrintInfo.PrintOrigin == 0;
        dm->PortInit();
    } catch (...) {
        // The query has told the user already; what was assigned stays.
    }
    PrintQueue().SetPrinter(SInfo.PrinterName);
}

void Tfm_orderFake::JvTrayIconClick() {
    if (WaitForm)
        WaitForm->show();
}

void Tfm_orderFake::pop_exitClick() {
    if (AskOkCancel(QStringLiteral("프로그램을 종료하시겠습니까?")))
        SendForm_Close();
}
