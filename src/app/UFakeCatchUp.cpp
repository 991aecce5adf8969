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
} // namespace

void Tfm_orderFake::CatchUp() {
    // Only where receipts print on arrival; later print times wait for their own event.
    if (PrintInfo.PrintTime != 0 || FEnding || FCatchingUp)
        return;
    const int minutes = SettingsStore::CatchUpMinutes();
    if (minutes <= 0)
        return;
    FCatchingUp = true;
    const auto done = qScopeGuard([this] { FCatchingUp = false; });
    QDateTime now;
    QDateTime from;
    QList<TWaitingOrder> due;
    QString after;
    bool listed = false;
    for (int pages = 1;; ++pages) {
        TWaitingPage page;
        if (!FCatchUpWithoutPages) {
            const QString answer = GetOrderPage(SInfo, QStringLiteral("ORDER,PAY"), after);
            if (answer.isEmpty() || FEnding)
                break;
            page = ReadWaitingPage(answer);
        }
        if (!page.listed && pages == 1) {
            // A service that knows no pages refuses their fields: the whole list, as before,
            // and on the later passes of this connection straight away.
            if (!FCatchUpWithoutPages)
                TDebugWindow::Add(kTrace + QStringLiteral("no pages, the whole list"));
            FCatchUpWithoutPages = true;
            page = ReadWaitingPage(GetOrderList(SInfo, QString(), QStringLiteral("ORDER,PAY"),
                                                QString(), QStringLiteral("order_desc")));
        }
        if (page.listed && !listed) {
            // The time the program was away, on the service's clock (its first answer has
            // told it): from the last moment the list was known caught up, less a margin; at
            // least the set minutes, at most kStaleHours.
            now = TServiceClock::Now();
            from = now.addSecs(-60LL * minutes);
            const QDateTime last = Ledger->LastOpen();
            if (last.isValid())
                from = std::min(from, std::max(last.addMSecs(-kCatchUpMarginMs),
                                               now.addSecs(-3600LL * TOrderLedger::kStaleHours)));
        }
        listed = listed || page.listed;
        for (const TWaitingOrder& w : page.orders) {
            // An order the ledger holds in any state (printed, waiting for the printer or a
            // retry) is not missed.
            if (w.payAt.toUTC() < from || Ledger->Known(w.token, QStringLiteral("ORDER")))
                continue;
            if (PrintInfo.PrintType == 1 && w.orderType != QLatin1String("DELIVERY"))
                continue;
            if (std::any_of(due.cbegin(), due.cend(),
                            [&](const TWaitingOrder& d) { return d.token == w.token; }))
                continue;
            due << w;
        }
        if (!page.hasNext || page.endCursor.isEmpty() || page.endCursor == after)
            break;
        if (pages == kCatchUpPagesMax) {
            TDebugWindow::Add(kTrace + QStringLiteral("the list did not end"));
            break;
        }
        after = page.endCursor;
    }
    if (FEnding)
        return;
    // Caught up to the pass's start: the next one looks back to here.
    if (listed)
        Ledger->SetLastOpen(now);
    if (due.isEmpty())
        return;
    std::reverse(due.begin(), due.end());
    const QString count = QString::number(due.size());
    TErrorManager::Log(kTrace + count + QStringLiteral(" missed orders to print"));
    if (due.size() > kCatchUpNoticeAbove)
        ShowCountNotice(QStringLiteral("missed"),
                        QStringLiteral("놓친 주문 %1건을 출력합니다.").arg(count));
    for (const TWaitingOrder& w : std::as_const(due)) {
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
    // Drawn anew each time, so shops whose socket gateway failed together ask apart.
    Timer_poll->setInterval(IClock::instance()->timerInterval(
        int(IClock::instance()->random().bounded(kPollMinMs, kPollMaxMs + 1))));
    if (dm->ScWSClient->State() == sOpen || FEnding)
        return;
    TDebugWindow::Add(kTrace + QStringLiteral("the socket is down, asking the list"));
    CatchUp();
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
    if (FResumed)
        return;
    FResumed = true;
    const QDateTime stale = IClock::instance()->now().addSecs(-3600LL * TOrderLedger::kStaleHours);
    QStringList old;
    int resumed = 0;
    for (const TOrderLedger::Record& r : Ledger->Unfinished()) {
        if (r.created < stale) {
            Ledger->Set(r.key, TOrderLedger::State::GivenUp, QStringLiteral("stale"));
            old << r.token + QLatin1Char(' ') + r.status;
            continue;
        }
        ++resumed;
        const bool spooled =
            r.state == TOrderLedger::State::Handed && r.job > 0 && !r.queue.isEmpty();
        // The job's copy is out even where the count was not raised yet (the job is recorded
        // first). Copies still to go print now, the job of the first of them deciding the end;
        // followed alone, the first job's end would take the order as printed without them.
        const int spooledOut = spooled ? std::max(r.done, 1) : 0;
        if (spooled && spooledOut < r.copies) {
            Ledger->Handed(r.key, r.copies, spooledOut);
            FPrintQueue.append(r.event);
        } else if (spooled) {
            // The spooler holds it: it prints by itself; its end decides as before.
            FJobWatch.Watch(r.queue, r.job, r.event);
        } else if (r.state == TOrderLedger::State::Handed && r.copies > 0 && r.done >= r.copies) {
            Ledger->Set(r.key, TOrderLedger::State::Printed);
        } else {
            FPrintQueue.append(r.event);
        }
    }
    if (resumed > 0)
        TErrorManager::LogAndTrace(
            QStringLiteral("Ledger : %1 unfinished order(s) resumed").arg(resumed));
    if (old.isEmpty())
        return;
    TErrorManager::Log(QStringLiteral("Ledger : not printed by itself, older than %1 hours: ")
                           .arg(TOrderLedger::kStaleHours) +
                       old.join(QStringLiteral(", ")));
    ShowNotice(QStringLiteral("출력하지 못한 지난 주문 %1건이 있습니다.").arg(old.size()));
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
