#include "api/HttpsPost.h"

#include "api/HttpsRequest.h"
#include "api/Masking.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QEventLoop>

#include <utility>

namespace {
// How many exchanges wait inside one another on this thread (each runs a local event loop).
thread_local int nesting = 0;

struct NestingGuard {
    NestingGuard() { ++nesting; }
    ~NestingGuard() { --nesting; }
};
} // namespace

THttpsExchange::THttpsExchange(const QString& url, const QString& body, int timeoutMs)
    : url(url), body(body), timeoutMs(timeoutMs) {}

void THttpsExchange::DropConnections() {
    THttpsRequest::DropConnections();
}

QString THttpsExchange::Run() {
    errorText.clear();
    unreachable = false;
    httpStatus = 0;
    retryAfterMs = -1;
    if (nesting >= kMaxNesting) {
        TErrorManager::LogAndTrace(QStringLiteral("HTTPS_POST url : ") + MaskSecrets(url));
        errorText = QStringLiteral("too many requests waiting inside one another");
        runOnItsWay();
        TErrorManager::LogAndTrace(QStringLiteral("HTTPS_POST err : ") + errorText);
        return {};
    }
    const NestingGuard guard;
    THttpsRequest request(url, body, timeoutMs);
    // Once the request is out: before that, the network thread still asks this thread for the
    // body, and work here would hold the request back.
    if (onItsWay)
        QObject::connect(&request, &THttpsRequest::sent, &request, [this] { runOnItsWay(); });
    QEventLoop loop;
    QObject::connect(&request, &THttpsRequest::finished, &loop, &QEventLoop::quit);
    request.Start();
    if (!request.Finished())
        loop.exec();
    // The wait was left before the answer came: the program is ending. An unfinished reply has
    // no error of its own and would read as an empty answer.
    if (!request.Finished())
        request.Abort(QStringLiteral("the exchange was cut short: the program is ending"));
    runOnItsWay();
    errorText = request.ErrorText();
    unreachable = request.Unreachable();
    httpStatus = request.HttpStatus();
    retryAfterMs = request.RetryAfterMs();
    return request.Answer();
}

void THttpsExchange::runOnItsWay() {
    if (std::function<void()> work = std::exchange(onItsWay, nullptr))
        work();
}

QString HTTPS_POST(const QString& url, const QString& body) {
    return THttpsExchange(url, body).Run();
}
