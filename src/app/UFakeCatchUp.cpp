// Orders the shop would otherwise miss: those placed while the socket was down or whose event
// never arrived (caught up after every connect and every 5 minutes while connected), those whose
// fetch or print failed (tried again later), and a quick check of the connection when the
// network comes back.
#include "app/UFake.h"

#include "api/ServiceClock.h"
#include "api/WaitingOrders.h"
#include "api/fun.h"
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "settings/SettingsStore.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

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
    if (PrintInfo.PrintTime != 0 || FEnding || FCatchingUp)
        return;
    const int minutes = SettingsStore::CatchUpMinutes();
    if (minutes <= 0)
        return;
    FCatchingUp = true;
    const auto done = qScopeGuard([this] { FCatchingUp = false; });
    const TWaitingList list =
        GetWaitingOrders(SInfo, &FCatchUpWithoutPages, [this] { return FEnding; });
    FListRetryAfterMs = list.retryAfterMs;
    if (FEnding || !list.listed)
        return;
    // The time the program was away, on the service's clock (its answers have told it).
    const QDateTime now = TServiceClock::Now();
    const QList<TWaitingOrder> due =
        Ledger->Missed(list.orders, Ledger->CatchUpFrom(now, minutes), PrintInfo.PrintType == 1);
    // Caught up to now: the next pass looks back to here.
    Ledger->SetLastOpen(now);
    if (due.isEmpty())
        return;
    const QString count = QString::number(due.size());
    TErrorManager::Log(kTrace + count + QStringLiteral(" missed orders to print"));
    if (due.size() > kCatchUpNoticeAbove)
        ShowCountNotice(QStringLiteral("missed"),
                        QStringLiteral("놓친 주문 %1건을 출력합니다.").arg(count));
    for (const TWaitingOrder& w : due) {
        TDebugWindow::Add(kTrace + w.token);
        QJsonObject msg{{QStringLiteral("token"), w.token},
                        {QStringLiteral("status"), QStringLiteral("ORDER")},
                        {QStringLiteral("type"), QStringLiteral("catchup")},
                        {QStringLiteral("order_type"), w.orderType}};
        if (Ledger->Announce(&msg))
            FPrintQueue.append(msg);
    }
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
    // A fleet's polls follow the service's own pace when it asks for one.
    if (FListRetryAfterMs > 0)
        Timer_poll->setInterval(
            IClock::instance()->timerInterval(FSchedule.RetryAfter(FListRetryAfterMs)));
}

void Tfm_orderFake::ScheduleRetry(const QJsonObject& msg) {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : tried again later"));
    Ledger->Set(TOrderLedger::KeyFor(msg), TOrderLedger::State::Waiting, QStringLiteral("retry"));
    FRetryList.Add(msg, IClock::instance()->now());
}

void Tfm_orderFake::RetryFailedOrders() {
    if (FEnding)
        return;
    const QList<QJsonObject> again = FRetryList.TakeDue(IClock::instance()->now());
    if (again.isEmpty())
        return;
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : trying failed orders again"));
    FPrintQueue.append(again);
    PrintPendingOrders();
}

void Tfm_orderFake::ResumeUnfinished() {
    if (std::exchange(FResumed, true))
        return;
    const TOrderLedger::ResumePlan plan = Ledger->Resume(IClock::instance()->now());
    for (const TOrderLedger::Record& r : plan.watch)
        FJobWatch.Watch(r.queue, r.job, r.event);
    FPrintQueue.append(plan.print);
    if (!plan.watch.isEmpty() || !plan.print.isEmpty())
        TErrorManager::LogAndTrace(QStringLiteral("Ledger : %1 unfinished order(s) resumed")
                                       .arg(plan.watch.size() + plan.print.size()));
    if (plan.stale.isEmpty())
        return;
    TErrorManager::Log(QStringLiteral("Ledger : not printed by itself, older than %1 hours: ")
                           .arg(TOrderLedger::kStaleHours) +
                       plan.stale.join(QStringLiteral(", ")));
    ShowNotice(QStringLiteral("출력하지 못한 지난 주문 %1건이 있습니다.").arg(plan.stale.size()));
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
