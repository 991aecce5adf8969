#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One page of the service's list of waiting orders (newest first, as asked).
struct TWaitingOrder {
    QString token;
    QString orderType;
    // The service's local time, as it writes it.
    QDateTime payAt;
};

struct TWaitingPage {
    // Nodes that cannot be read are left out.
    QList<TWaitingOrder> orders;
    bool hasNext = false;
    QString endCursor;
    // The answer held a list at all (not "errors").
    bool listed = false;
};

TWaitingPage ReadWaitingPage(const QString& answer);
