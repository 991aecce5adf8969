#pragma once

#include "api/IOrderSource.h"
#include "shared/TShop.h"

#include <QList>
#include <QPointer>

#include <functional>

class THttpsRequest;

// The order query against the shop's GraphQL address, one request object per fetch.
class TOrderFetch : public QObject, public IOrderSource {
    Q_OBJECT
public:
    // shop is asked at each fetch: the shop signed in at that moment.
    explicit TOrderFetch(std::function<TShop()> shop, QObject* parent = nullptr);

    void Fetch(const QString& token, QObject* context, std::function<void()> sent,
               Done done) override;
    void CancelAll() override;

private:
    std::function<TShop()> FShop;
    QList<QPointer<THttpsRequest>> FRequests;
};
