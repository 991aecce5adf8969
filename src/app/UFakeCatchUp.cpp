// Orders the shop would otherwise miss: those placed while the socket was down or whose event
// never arrived (caught up after every connect and every 5 minutes while connected), those whose
// fetch or print failed (tried again later), and a quick check of the connection when the
// network comes back.
#include "app/UFake.h"

#include "api/ServiceClock.h"
#include "api/WaitingOrders.h"
#include "api/WaitingOrdersFetch.h"
#include "api/fun.h"
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "settings/SettingsStore.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QTimer>

namespace {
const QString kTrace = QStringLiteral("CatchUp : ");
// While the socket is down, the waiting list is asked about once a minute, drawn anew each
// time so that shops whose socket gateway failed together ask apart.
constexpr int kPollMinMs = 45000;
constexpr int kPollMaxMs = 75000;
} // namespace

int Tfm_orderFake::PollWaitMs() {
    return IClock::instance()->timerInterval(
        int(IClock::instance()->random().bounded(kPollMinMs, kPollMaxMs + 1)));
}

void Tfm_orderFake::CatchUp() {
    // Only where receipts print on arrival; later print times wait for their own event.
    if (PrintInfo.PrintTime != 0 || FEnding || FCatchUp)
        return;
    const int minutes = SettingsStore::CatchUpMinutes();
    if (minutes <= 0)
        return;
    // The list comes page after page while the program goes on; one pass at a time, or two
    // would queue the same orders.
    FCatchUp = new TWaitingOrdersFetch(SInfo, FCatchUpWithoutPages, this);
    connect(FCatchUp, &TWaitingOrdersFetch::done, this, [this, minutes](const TWaitingList& list) {
        FCatchUpWithoutPages = FCatchUp->WithoutPages();
        FCatchUp->deleteLater();
        FCatchUp = nullptr;
        CatchUpListed(list, minutes);
    });
    FCatchUp->Start();
}

void Tfm_orderFake::CatchUpListed(const TWaitingList& list, int minutes) {
    FListRetryAfterMs = list.retryAfterMs;
    // While the socket is down, a fleet's polls follow the service's own pace when it asks.
    if (FListRetryAfterMs > 0 && Timer_poll->isActive() && dm->ScWSClient->State() != sOpen)
        Timer_poll->setInterval(
            IClock::instance()->timerInterval(FSchedule.RetryAfter(FListRetryAfterMs)));
    if (FEnding || !list.listed)
        return;
    // The time the program was away, on the service's clock (its answers have told it).
    const QDateTime now = TServiceClock::Now();
    const QList<TWaitingOrder> due =
        FOrders.QueueMissed(list.orders, now, minutes, PrintInfo.PrintType == 1);
    if (due.isEmpty())
        return;
    const QString count = QString::number(due.size());
    TErrorManager::Log(kTrace + count + QStringLiteral(" missed orders to print"));
    if (due.size() > kCatchUpNoticeAbove)
        ShowCountNotice(QStringLiteral("missed"),
                        QStringLiteral("놓친 주문 %1건을 출력합니다.").arg(count));
    // One sound for the batch: the newest order's.
    PlayOrderSound(due.last().orderType);
    RefreshTotalCnt();
    PrintPendingOrders();
}

void Tfm_orderFake::CatchUpAfterConnect() {
    // A service that came back may be a newer one: it is asked for pages again.
    FCatchUpWithoutPages = false;
    // Each shop at a phase of its own, so a fleet that reconnected together does not ask together.
    Timer_catchUp->start(IClock::instance()->timerInterval(FSchedule.CatchUpPhase()));
    CatchUp();
}

void Tfm_orderFake::Timer_catchUpTimer() {
    // After a first delay of another length, the regular pace.
    Timer_catchUp->setInterval(IClock::instance()->timerInterval(kCatchUpIntervalMs));
    if (dm->ScWSClient->State() == sOpen)
        CatchUp();
}

void Tfm_orderFake::Timer_pollTimer() {
    Timer_poll->setInterval(PollWaitMs());
    if (dm->ScWSClient->State() == sOpen || FEnding)
        return;
    TDebugWindow::Add(kTrace + QStringLiteral("the socket is down, asking the list"));
    CatchUp();
}

void Tfm_orderFake::RetryFailedOrders() {
    if (FOrders.RetryDue(IClock::instance()->now()))
        PrintPendingOrders();
}

void Tfm_orderFake::ResumeUnfinished() {
    if (Ledger && !Ledger->Ready()) {
        // Ahead of the events that wait for the records too.
        Ledger->WhenReady([this] {
            FOrders.ResumeUnfinished(IClock::instance()->now());
            PrintPendingOrders();
        });
        return;
    }
    FOrders.ResumeUnfinished(IClock::instance()->now());
}

void Tfm_orderFake::NetworkBack() {
    // A check already due stays due: a flapping network does not push it back.
    if (!Timer_conn->isActive() || FEnding || FNetworkCheck->isActive())
        return;
    const int wait = FSchedule.NetworkUp();
    SetConnWait(FSchedule.Scheduled());
    TDebugWindow::Add(QStringLiteral("NetworkBack : check in ") + QString::number(wait) +
                      QStringLiteral(" ms"));
    FNetworkCheck->start(IClock::instance()->timerInterval(wait));
}

void Tfm_orderFake::NetworkBackCheck() {
    if (!Timer_conn->isActive() || FEnding)
        return;
    TDebugWindow::Add(QStringLiteral("NetworkBack... ") +
                      QLatin1String(StateName(dm->ScWSClient->State())));
    if (dm->ScWSClient->State() == sOpen)
        return;
    if (isThreadRun) {
        // An attempt still waits on a network that was gone: end it and start afresh.
        dm->ScWSClient->Close();
        QTimer::singleShot(200, this, &Tfm_orderFake::NetworkBackCheck);
        return;
    }
    Timer_connTimer();
}
