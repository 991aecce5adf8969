/*
 * Turns each fetch into its own THttpsRequest, owned by this object and listed in FRequests until
 * it finishes. The request's signals carry the result back: the answer text is read into an order
 * and handed to done with the service's wait.
 */
#include "api/OrderFetch.h"

#include "api/AnswerReaders.h"
#include "api/Bodies.h"
#include "api/HttpsRequest.h"
#include "api/Urls.h"
#include "support/uDebugWin.h"

#include <utility>

TOrderFetch::TOrderFetch(std::function<TShop()> shop, QObject* parent)
    : QObject(parent), FShop(std::move(shop)) {}

void TOrderFetch::Fetch(const QString& token, QObject* context, std::function<void()> sent,
                        Done done) {
    const TShop shop = FShop();
    const QString body = OrderQueryBody(token);
    TDebugWindow::Add(body);
    auto* request = new THttpsRequest(ShopGqlUrl(shop.ShopId, shop.AuthCode), body,
                                      THttpsRequest::kTimeoutMs, this);
    FRequests.append(request);
    // context may be destroyed while the request runs; the guard then turns null and neither
    // callback is run, though the request is still unlisted and deleted.
    const QPointer<QObject> guard(context);
    if (sent)
        connect(request, &THttpsRequest::sent, request, [guard, sent = std::move(sent)] {
            if (guard)
                sent();
        });
    connect(request, &THttpsRequest::finished, this,
            [this, request, guard, done = std::move(done)] {
                FRequests.removeAll(request);
                request->deleteLater();
                if (!guard || !done)
                    return;
                // A failed exchange reads as an empty answer, as GetOrderInfo reads it.
                Answer a;
                a.order = ReadOrderAnswer(request->Answer());
                a.retryAfterMs = request->RetryAfterMs();
                done(a);
            });
    request->Start();
}

void TOrderFetch::CancelAll() {
    // Abort emits finished() before it returns, and that handler removes the request from
    // FRequests, so the loop walks a copy.
    for (const QPointer<THttpsRequest>& r : QList(FRequests))
        if (r)
            r->Abort(QStringLiteral("the exchange was cut short: the program is ending"));
}
