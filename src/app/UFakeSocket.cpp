// The order socket's check and reconnect, run by the controller.
#include "app/UFake.h"

#include "api/Urls.h"
#include "app/SimpleThread2.h"
#include "app/SocketConn.h"
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "platform/IClock.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

QString Tfm_orderFake::SocketUrl() const {
    return ShopSocketUrl(SInfo.ShopId, SInfo.AuthCode);
}

void Tfm_orderFake::SetConnInterval(int ms) {
    FSchedule.SetScheduled(ms);
    SetConnWait(ms);
}

void Tfm_orderFake::SetConnWait(int waitMs) {
    Timer_conn->setInterval(IClock::instance()->timerInterval(waitMs));
}

void Tfm_orderFake::SocketDropped() {
    // Only a line still wanted: sign-out and the end stop the timer, an attempt has its own end.
    if (!Timer_conn->isActive() || FEnding || isThreadRun)
        return;
    // A line that stopped answering its pings is most often this shop's own (a router's NAT
    // table flushed), and the drawn heartbeat has spread the moment already: try at once.
    const int wait = dm->ScWSClient->DroppedForSilence() ? 0 : FSchedule.Dropped();
    TDebugWindow::Add(QStringLiteral("SocketDropped : first attempt in ") + QString::number(wait) +
                      QStringLiteral(" ms"));
    SetConnWait(wait);
}

void Tfm_orderFake::Timer_connTimer() {
    RetryFailedOrders();
    try {
        const TWSState state = dm->ScWSClient->State();
        if (state != sOpen)
            TDebugWindow::Add(QStringLiteral("Timer_connTimer... ") +
                              QLatin1String(StateName(state)));
        if (state != sAborted && state != sClosed)
            return;
        TDebugWindow::Add(QStringLiteral("Timer_connTimer... 재접속 시작 interval 1 : ") +
                          QString::number(FSchedule.Scheduled()));
        // Bounded, so a long outage does not leave the shop offline for long after it ends;
        // drawn below the schedule, so shops that lost the service together come back apart.
        const int wait = FSchedule.AttemptStarted();
        SetConnWait(wait);
        TDebugWindow::Add(QStringLiteral("Timer_connTimer... 재접속 시작 interval 2 : ") +
                          QString::number(FSchedule.Scheduled()) +
                          QStringLiteral(" (next check in ") + QString::number(wait) +
                          QStringLiteral(" ms)"));
        SocketConnectRun();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("Timer_connTimer err : ") + QString::fromUtf8(e.what()));
    }
}

void Tfm_orderFake::SocketConnectRun() {
    if (isThreadRun) {
        TDebugWindow::Add(QStringLiteral("SocketConnectRun exit"));
        return;
    }
    isThreadRun = true;
    ShowBalloon(QStringLiteral("인터넷 연결이 불안정하여 재연결을 시도합니다."));
    TDebugWindow::Add(QStringLiteral("SocketConnectRun"));
    SocketConnectThread = new TSocketConnectThread(dm->ScWSClient, this);
    SocketConnectThread->FConnURL = SocketUrl();
    SocketConnectThread->FOnFinish = [this](TSocketConnectThread* sender) {
        SocketConnectFinish(sender);
    };
    SocketConnectThread->StartThread();
}

void Tfm_orderFake::SocketConnectFinish(TSocketConnectThread* sender) {
    sender->EndThread();
    // Released once its thread has ended; neither is used again.
    connect(sender->sThread, &QThread::finished, sender, &QObject::deleteLater);
    if (SocketConnectThread == sender)
        SocketConnectThread = nullptr;
    isThreadRun = false;

    const TWSState state = dm->ScWSClient->State();
    const TScWSClient::Outcome outcome = dm->ScWSClient->LastOutcome();
    if (outcome.ok && state != sOpen)
        // Opened, then closed before this hand-over: the upgrade was answered; say how it ended.
        NoteSocketClosed(dm->ScWSClient->LastClose());
    else
        NoteSocketOutcome(state == sOpen, outcome.unreachable, outcome.httpStatus, outcome.error);
    if (state == sOpen) {
        TDebugWindow::Add(QStringLiteral("SocketConnectFinish Timer_connTimer... sOpen"));
        ShowBalloon(QStringLiteral("재연결에 성공했습니다."));
        SetConnInterval(FSchedule.Connected());
        RefreshTotalCnt();
        // After the hand-over to the worker has ended: the exchanges run their own waits.
        QTimer::singleShot(0, this, &Tfm_orderFake::CatchUpAfterConnect);
        return;
    }
    TDebugWindow::Add(QStringLiteral("SocketConnectFinish Timer_connTimer... ") +
                      QLatin1String(StateName(state)));
    // The service said when to come back: that, not the schedule, sets the next attempt.
    if (outcome.retryAfterMs >= 0 && Timer_conn->isActive()) {
        const int wait = FSchedule.RetryAfter(outcome.retryAfterMs);
        SetConnWait(wait);
        TDebugWindow::Add(QStringLiteral("SocketConnectFinish : Retry-After, next check in ") +
                          QString::number(wait) + QStringLiteral(" ms"));
    }
}

void Tfm_orderFake::NoteSocketOutcome(bool ok, bool unreachable, int httpStatus,
                                      const QString& error) {
    // A refusal or an outage repeats at every attempt; the error log gets its changes only.
    const QString kind = unreachable ? QStringLiteral("unreachable") : QStringLiteral("refused");
    QString note;
    if (ok)
        note = QStringLiteral("open");
    else if (httpStatus != 0)
        note = QStringLiteral("%1, HTTP %2").arg(kind).arg(httpStatus);
    else
        note = QStringLiteral("%1, %2").arg(kind, error);
    if (note == FSocketNote || (ok && FSocketNote.isEmpty())) {
        FSocketNote = note;
        return;
    }
    FSocketNote = note;
    TErrorManager::Log(QStringLiteral("OrderSocket : ") + note);
}

void Tfm_orderFake::NoteSocketClosed(const QString& how) {
    const QString note = QStringLiteral("closed after opening, ") + how;
    if (note == FSocketNote)
        return;
    FSocketNote = note;
    TErrorManager::Log(QStringLiteral("OrderSocket : ") + note);
}

void Tfm_orderFake::ShowBalloon(const QString& text) {
    // Replaces a balloon still shown; without a tray host this shows nothing.
    Tray()->showMessage(QStringLiteral("브리반타"), text, QSystemTrayIcon::Information, 5000);
    emit balloonShown(text);
}

void Tfm_orderFake::btn_connClick() {
    try {
        SocketConnectRun();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("Connect err : ") + QString::fromUtf8(e.what()));
    }
}

void Tfm_orderFake::btn_closeClick() {
    try {
        dm->ScWSClient->Close();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("Close err : ") + QString::fromUtf8(e.what()));
    }
}

void Tfm_orderFake::EndReconnectAttempt() {
    TSocketConnectThread* runner = SocketConnectThread;
    if (!runner || !runner->sThread)
        return;
    runner->EndThread();
    // Ends a connect under way, so the worker stops waiting for it.
    dm->ScWSClient->Close();
    // The worker may be handing its end to this thread: keep the loop running while it ends.
    while (!runner->sThread->wait(10))
        QCoreApplication::processEvents();
}
