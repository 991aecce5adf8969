/*
 * Reads one answer into a page of waiting orders. Qt's JSON lookups give empty values for missing
 * or mistyped members, so an unreadable answer needs no separate check and yields an empty page
 * with listed false.
 */
#include "api/WaitingOrders.h"

#include "platform/BuildSettings.h"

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
        // setTimeZone keeps the clock reading and changes only the zone: 12:00:00 stays 12:00:00,
        // now meant in the service's zone. A conversion would shift it.
        payAt.setTimeZone(BuildSettings::serviceTimeZone());
        TWaitingOrder w{node.value(QStringLiteral("token")).toString(),
                        node.value(QStringLiteral("orderType")).toString(), payAt};
        if (!w.token.isEmpty() && w.payAt.isValid())
            page.orders << w;
    }
    // Judged by the member being there, not by its length: an empty list is still a list, unlike a
    // refused query.
    page.listed = list.contains(QStringLiteral("edges"));
    const QJsonObject info = list.value(QStringLiteral("pageInfo")).toObject();
    page.hasNext = info.value(QStringLiteral("hasNextPage")).toBool();
    page.endCursor = info.value(QStringLiteral("endCursor")).toString();
    return page;
}
