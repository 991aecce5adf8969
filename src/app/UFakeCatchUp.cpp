// Orders the shop would otherwise miss: those placed while the socket was down or whose event
// never arrived (caught up after every connect and every 5 minutes while connected), those whose
// fetch or print failed (tried again later), and a quick check of the connection when the
// network comes back.
#include "app/UFake.h"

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
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {
const QString kTrace = QStringLiteral("CatchUp : ");

struct Waiting {
    QString token;
    QString orderType;
    QDateTime payAt;
};

struct Page {
    // Newest first, as asked; nodes that cannot be read are left out.
    QList<Waiting> orders;
    bool hasNext = false;
    QString endCursor;
    // The answer held a list at all (not "errors").
    bool listed = false;
};

Page waitingPage(const QString& answer) {
    Page page;
    const QJsonObject list = QJsonDocument::fromJson(answer.toUtf8())
                                 .object()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("shopOrderList"))
                                 .toObject();
    for (const QJsonValue& edge : list.value(QStringLiteral("edges")).toArray()) {
        const QJsonObject node = edge.toObject().value(QStringLiteral("node")).toObject();
        Waiting w{node.value(QStringLiteral("token")).toString(),
                  node.value(QStringLiteral("orderType")).toString(),
                  QDateTime::fromString(node.value(QStringLiteral("payAt")).toString(),
                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
        if (!w.token.isEmpty() && w.payAt.isValid())
            page.orders << w;
    }
    page.listed = list.contains(QStringLiteral("edges"));
    const QJsonObject info = list.value(QStringLiteral("pageInfo")).toObject();
    page.hasNext = info.value(QStringLiteral("hasNextPage")).toBool();
    page.endCursor = info.value(QStringLiteral("endCursor")).toString();
    return page;
}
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
    // The window is the only limit: every waiting order in it prints, page after page.
    const QDateTime from = IClock::instance()->now().addSecs(-60LL * minutes);
    QList<Waiting> due;
    // Orders already on their way to the printer are not counted again.
    QSet<QString> seen;
    for (const QJsonObject& m : FPrintQueue.jobs())
        if (m.value(QStringLiteral("status")).toString() == QLatin1String("ORDER"))
            seen.insert(m.value(QStringLiteral("token")).toString());
    QString after;
    for (int pages = 1;; ++pages) {
        Page page;
        if (!FCatchUpWithoutPages) {
            const QString answer = GetOrderPage(SInfo, QStringLiteral("ORDER,PAY"), after);
            if (answer.isEmpty() || FEnding)
                break;
            page = waitingPage(answer);
        }
        if (!page.listed && pages == 1) {
            // A service that knows no pages refuses their fields: the whole list, as before,
            // and on the later passes of this connection straight away.
            if (!FCatchUpWithoutPages)
                TDebugWindow::Add(kTrace + QStringLiteral("no pages, the whole list"));
            FCatchUpWithoutPages = true;
            page = waitingPage(GetOrderList(SInfo, QString(), QStringLiteral("ORDER,PAY"),
                                            QString(), QStringLiteral("order_desc")));
        }
        for (const Waiting& w : page.orders) {
            if (w.payAt < from || seen.contains(w.token) ||
                PrintJournal->Contains(w.token, QStringLiteral("ORDER")))
                continue;
            if (PrintInfo.PrintType == 1 && w.orderType != QLatin1String("DELIVERY"))
                continue;
            seen.insert(w.token);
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
    if (due.isEmpty() || FEnding)
        return;
    std::reverse(due.begin(), due.end());
    const QString count = QString::number(due.size());
    TErrorManager::Log(kTrace + count + QStringLiteral(" missed orders to print"));
    if (due.size() > kCatchUpNoticeAbove)
        ShowNotice(QStringLiteral("놓친 주문 %1건을 출력합니다.").arg(count));
    for (const Waiting& w : std::as_const(due)) {
        TDebugWindow::Add(kTrace + w.token);
        FPrintQueue.append(QJsonObject{{QStringLiteral("token"), w.token},
                                       {QStringLiteral("status"), QStringLiteral("ORDER")},
                                       {QStringLiteral("type"), QStringLiteral("catchup")},
                                       {QStringLiteral("order_type"), w.orderType}});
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

void Tfm_orderFake::ScheduleRetry(const QJsonObject& msg) {
    for (const QJsonObject& m : std::as_const(FRetryOrders))
        if (m == msg)
            return;
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : tried again later"));
    if (FRetryOrders.isEmpty()) {
        FRetryDue = IClock::instance()->now().addMSecs(FRetryPauseMs);
        FRetryPauseMs = std::min(FRetryPauseMs + kRetryPauseStep, kRetryPauseMax);
    }
    FRetryOrders.append(msg);
}

void Tfm_orderFake::RetryFailedOrders() {
    if (FRetryOrders.isEmpty() || FEnding || IClock::instance()->now() < FRetryDue)
        return;
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : trying failed orders again"));
    const QList<QJsonObject> again = std::exchange(FRetryOrders, {});
    FPrintQueue.append(again);
    PrintPendingOrders();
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
