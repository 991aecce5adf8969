#pragma once

#include "shared/TOrderInfo.h"

#include <QObject>
#include <QString>

#include <functional>

// Where the order pipeline fetches an order from: the service in the program, a fake in tests.
// A fetch never answers inside the call that starts it.
class IOrderSource {
public:
    struct Answer {
        // errMsg empty when fetched; "결과없음" when the service has no such order.
        TOrderInfo order;
        // The wait a 429 or 503 asked for (ms), -1 when the service was not busy.
        qint64 retryAfterMs = -1;
    };
    using Done = std::function<void(const Answer&)>;

    virtual ~IOrderSource() = default;
    // Starts fetching the order. sent runs once the request is out, done once it ended; neither
    // runs once context is gone.
    virtual void Fetch(const QString& token, QObject* context, std::function<void()> sent,
                       Done done) = 0;
    // The fetches under way end now, as failures.
    virtual void CancelAll() = 0;
};
