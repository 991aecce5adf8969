// Orders the shop would otherwise miss: those placed while the socket was down (caught up after
// every connect), those whose fetch or print failed (tried again later), and a quick check of
// the connection when the network comes back.
#include "app/UFake.h"

#include "api/fun.h"
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "platform/IClock.h"
#include "settings/SettingsStore.h"
#include "support/uDebugWin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace {
const QString kTrace = QStringLiteral("CatchUp : ");

struct Waiting {
    QString token;
    QString orderType;
    QDateTime payAt;
};

// The orders of a list answer, newest first as asked; nodes that cannot be read are left out.
QList<Waiting> waitingOrders(const QString& answer) {
    QList<Waiting> out;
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
            out << w;
    }
    return out;
}
} // namespace

void Tfm_orderFake::CatchUp() {
    // Only where receipts print on arrival; later print times wait for their own event.
    if (PrintInfo.PrintTime != 0 || FEnding)
        return;
    const int minutes = SettingsStore::CatchUpMinutes();
    if (minutes <= 0)
        return;
    const QString answer = GetOrderList(SInfo, QString(), QStringLiteral("ORDER,PAY"), QString(),
                                        QStringLiteral("order_desc"));
    if (answer.isEmpty())
        return;
    const QDateTime now = IClock::instance()->now();
    const QDateTime from = now.addSecs(-60LL * minutes);
    QList<Waiting> due;
    for (const Waiting& w : waitingOrders(answer)) {
        if (w.payAt < from || PrintJournal->Contains(w.token, QStringLiteral("ORDER")))
            continue;
        if (PrintInfo.PrintType == 1 && w.orderType != QLatin1String("DELIVERY"))
            continue;
        due << w;
    }
    if (due.isEmpty())
        return;
    std::reverse(due.begin(), due.end());
    if (due.size() > kCatchUpMax) {
        const qsizetype skipped = due.size() - kCatchUpMax;
        due.resize(kCatchUpMax);
        TDebugWindow::Add(kTrace + QStringLiteral("skipped ") + QString::number(skipped));
        ShowBalloon(QStringLiteral("놓친 주문 %1건은 출력하지 못했습니다. 주문 목록을 확인하세요.")
                        .arg(skipped));
    }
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
    SetConnInterval(FSchedule.Scheduled());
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
