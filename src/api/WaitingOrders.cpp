#include "api/WaitingOrders.h"

#include "platform/BuildSettings.h"

#include "api/fun.h"
#include "support/uDebugWin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TWaitingPage ReadWaitingPage(const QString& answer) {
    TWaitingPage page;
    const QJsonObject list = QJsonDocument::fromJson(answer.toUtf8())
                                 .object()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("shopOrderList"))
                                 .toObject();
    for (const QJsonValue& edge : list.value(QStringLiteral("edges")).toArray()) {
        const QJsonObject node = edge.toObject().value(QStringLiteral("node")).toObject();
        // The service's local time, in its own zone: the catch-up window is on its clock.
        QDateTime payAt = QDateTime::fromString(node.value(QStringLiteral("payAt")).toString(),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        payAt.setTimeZone(BuildSettings::serviceTimeZone());
        TWaitingOrder w{node.value(QStringLiteral("token")).toString(),
                        node.value(QStringLiteral("orderType")).toString(), payAt};
        if (!w.token.isEmpty() && w.payAt.isValid())
            page.orders << w;
    }
    page.listed = list.contains(QStringLiteral("edges"));
    const QJsonObject info = list.value(QStringLiteral("pageInfo")).toObject();
    page.hasNext = info.value(QStringLiteral("hasNextPage")).toBool();
    page.endCursor = info.value(QStringLiteral("endCursor")).toString();
    return page;
}

TWaitingList GetWaitingOrders(const TShop& shop, bool* withoutPages,
                              const std::function<bool()>& stop) {
    const QString trace = QStringLiteral("CatchUp : ");
    TWaitingList list;
    QString after;
    for (int pages = 1;; ++pages) {
        TWaitingPage page;
        if (!*withoutPages) {
            const QString answer =
                GetOrderPage(shop, QStringLiteral("ORDER,PAY"), after, &list.retryAfterMs);
            if (answer.isEmpty() || stop())
                break;
            page = ReadWaitingPage(answer);
        }
        if (!page.listed && pages == 1) {
            // A service that knows no pages refuses their fields: the whole list, as before.
            if (!*withoutPages)
                TDebugWindow::Add(trace + QStringLiteral("no pages, the whole list"));
            *withoutPages = true;
            page = ReadWaitingPage(GetOrderList(shop, QString(), QStringLiteral("ORDER,PAY"),
                                                QString(), QStringLiteral("order_desc")));
        }
        list.listed = list.listed || page.listed;
        list.orders += page.orders;
        if (!page.hasNext || page.endCursor.isEmpty() || page.endCursor == after)
            break;
        if (pages == kWaitingPagesMax) {
            TDebugWindow::Add(trace + QStringLiteral("the list did not end"));
            break;
        }
        after = page.endCursor;
    }
    return list;
}
