/*
 * Collects the waiting orders into FList and emits done once. Start asks for the first page or the
 * whole list; post sends the query and answered reads what comes back. taken adds the orders, then
 * either asks for the next page from FAfter or finishes. Only one request is started at a time,
 * each from the handling of the one before.
 */
#include "api/WaitingOrdersFetch.h"

#include "api/Bodies.h"
#include "api/HttpsRequest.h"
#include "api/Masking.h"
#include "api/Urls.h"
#include "support/uDebugWin.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

#include <utility>

namespace {
const QString kTrace = QStringLiteral("CatchUp : ");
} // namespace

TWaitingOrdersFetch::TWaitingOrdersFetch(const TShop& shop, bool withoutPages, QObject* parent)
    : QObject(parent), FShop(shop), FWithoutPages(withoutPages) {}

void TWaitingOrdersFetch::Start() {
    FPages = 1;
    if (FWithoutPages)
        askWholeList();
    else
        askPage();
}

void TWaitingOrdersFetch::Stop() {
    FStopped = true;
    // The aborted request comes back through answered, which finishes with what was gathered. With
    // no request to abort, the timer keeps done from being emitted inside this call.
    if (FRequest)
        FRequest->Abort(QStringLiteral("the exchange was cut short: the program is ending"));
    else
        QTimer::singleShot(0, this, &TWaitingOrdersFetch::finish);
}

void TWaitingOrdersFetch::askPage() {
    post(QStringLiteral("GetOrderPage"), OrderPageBody(QStringLiteral("ORDER,PAY"), FAfter));
}

void TWaitingOrdersFetch::askWholeList() {
    post(QStringLiteral("GetOrderList"), OrderListBody(QString(), QStringLiteral("ORDER,PAY"),
                                                       QString(), QStringLiteral("order_desc")));
}

void TWaitingOrdersFetch::post(const QString& op, const QString& body) {
    const QString url = ShopGqlUrl(FShop.ShopId, FShop.AuthCode);
    TDebugWindow::Add(body);
    TDebugWindow::Add(MaskUrl(url));
    auto* request = new THttpsRequest(url, body, THttpsRequest::kTimeoutMs, this);
    FRequest = request;
    connect(request, &THttpsRequest::finished, this, [this, request, op] {
        request->deleteLater();
        answered(op, request->Answer(), request->RetryAfterMs());
    });
    request->Start();
}

void TWaitingOrdersFetch::answered(const QString& op, const QString& answer, qint64 retryAfterMs) {
    // Kept even when the exchange failed, since a 429 has an empty answer but still names its
    // wait. The -1 for no header is not stored, so the field stays 0.
    if (op == QLatin1String("GetOrderPage") && retryAfterMs > 0)
        FList.retryAfterMs = retryAfterMs;
    // As the synchronous list reads it: an answer that is not JSON counts as none.
    QString read = answer;
    if (!answer.isEmpty()) {
        QJsonParseError error;
        QJsonDocument::fromJson(answer.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            TDebugWindow::Add(op + QStringLiteral(" err : ") + error.errorString());
            read.clear();
        }
    }
    if (op == QLatin1String("GetOrderList")) {
        taken(ReadWaitingPage(read));
        return;
    }
    // A failed or unreadable page ends the paging; orders from earlier pages stay in FList and are
    // still delivered.
    if (read.isEmpty() || FStopped) {
        finish();
        return;
    }
    const TWaitingPage page = ReadWaitingPage(read);
    // Only the first page can lead to the whole list. Falling back later would add orders already
    // taken a second time.
    if (!page.listed && FPages == 1) {
        // A service that knows no pages refuses their fields: the whole list, as before.
        TDebugWindow::Add(kTrace + QStringLiteral("no pages, the whole list"));
        FWithoutPages = true;
        askWholeList();
        return;
    }
    taken(page);
}

void TWaitingOrdersFetch::taken(const TWaitingPage& page) {
    FList.listed = FList.listed || page.listed;
    FList.orders += page.orders;
    // A cursor equal to the one just used would fetch the same page again, and an empty one gives
    // no place to go on from.
    if (FStopped || FWithoutPages || !page.hasNext || page.endCursor.isEmpty() ||
        page.endCursor == FAfter) {
        finish();
        return;
    }
    // FPages counts the pages asked for, starting at 1, so page 200 is still taken and page 201 is
    // never requested.
    if (FPages == kWaitingPagesMax) {
        TDebugWindow::Add(kTrace + QStringLiteral("the list did not end"));
        finish();
        return;
    }
    ++FPages;
    FAfter = page.endCursor;
    askPage();
}

void TWaitingOrdersFetch::finish() {
    // Stop's timer and a request's answer can both arrive here; the exchange lets only the first
    // emit done.
    if (std::exchange(FDone, true))
        return;
    emit done(FList);
}
