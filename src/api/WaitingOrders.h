#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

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

// Every waiting order (ORDER, PAY) the service lists, page after page, newest first.
struct TWaitingList {
    QList<TWaitingOrder> orders;
    // The service answered with a list at all.
    bool listed = false;
    // The service asked to come back later (429 or 503 with Retry-After), else 0.
    qint64 retryAfterMs = 0;
};

// At most this many pages, so a list that never ends is left.
constexpr int kWaitingPagesMax = 200;
