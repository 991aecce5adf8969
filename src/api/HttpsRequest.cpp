/*
 * Posts one JSON body and reduces the ways an exchange can end to a single finished() signal.
 * Start posts and arms the deadline; the deadline, the size bound and Abort note their reason and
 * abort the reply, so control comes back through replyFinished, which picks the cause. Failures
 * then pass through fail, and both outcomes leave through end. The reason must be set before the
 * abort, because the reply emits its finished signal inside abort().
 */
#include "api/HttpsRequest.h"

#include "api/Masking.h"
#include "api/RetryAfter.h"
#include "api/ServiceClock.h"
#include "api/ServiceReach.h"
#include "platform/IClock.h"
#include "platform/TlsConfig.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {
// One network access manager per thread, shared by every exchange on it, so that exchanges
// reuse kept-alive TLS connections (each new connection is verified as before); each exchange
// keeps its own reply and deadline. The UI thread's lives until the application quits.
QNetworkAccessManager* threadManager() {
    // The QPointer turns null when the UI thread's manager is deleted at quit, so no stale pointer
    // is returned. On other threads owned holds the manager and destroys it as the thread ends.
    thread_local QPointer<QNetworkAccessManager> shared;
    thread_local std::unique_ptr<QNetworkAccessManager> owned;
    if (shared)
        return shared;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        shared = new QNetworkAccessManager(app);
        // Gone before the application object: the manager's connection thread closes the kept
        // TLS connections as it ends, and the TLS back-end needs the application then.
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { delete shared.data(); });
    } else {
        owned = std::make_unique<QNetworkAccessManager>();
        shared = owned.get();
    }
    return shared;
}
} // namespace

THttpsRequest::THttpsRequest(const QString& url, const QString& body, int timeoutMs,
                             QObject* parent)
    : QObject(parent), url(url), body(body), timeoutMs(timeoutMs) {}

THttpsRequest::~THttpsRequest() {
    if (reply) {
        // abort() emits finished at once; still connected, it would run replyFinished on an object
        // being destroyed.
        reply->disconnect(this);
        reply->abort();
    }
}

void THttpsRequest::DropConnections() {
    threadManager()->clearConnectionCache();
}

void THttpsRequest::Start() {
    TErrorManager::LogAndTrace(QStringLiteral("HTTPS_POST url : ") + MaskSecrets(url));
    const QUrl target(url);
    if (!target.isValid() || target.scheme() != QLatin1String("https") || target.host().isEmpty()) {
        // Reported as every other failure: after the call.
        const QString why = QStringLiteral("not an https address: ") + url;
        QTimer::singleShot(0, this, [this, why] { fail(why); });
        return;
    }
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setSslConfiguration(TlsConfig::ServiceConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    reply.reset(threadManager()->post(request, body.toUtf8()));
    connect(reply.get(), &QNetworkReply::requestSent, this, &THttpsRequest::out);
    connect(reply.get(), &QNetworkReply::finished, this, &THttpsRequest::replyFinished);
    connect(reply.get(), &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) {
                // total is -1 when the length of the answer is not announced, so received is
                // checked as well. An announced length above 33554432 bytes ends the exchange
                // before the whole body is read.
                if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
                    tooLarge = true;
                    reply->abort();
                }
            });
    connect(reply.get(), &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            tlsErrors << e.errorString();
    });
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] {
        timedOut = true;
        reply->abort();
    });
    deadline->start(timeoutMs);
}

void THttpsRequest::Abort(const QString& why) {
    if (done)
        return;
    abortedWhy = why;
    // A running reply reports through replyFinished, which looks at abortedWhy first. Without one,
    // as before Start or after a refused address, fail reports directly. Either way finished() is
    // emitted before this call returns.
    if (reply && !reply->isFinished()) {
        reply->abort();
        return;
    }
    fail(why);
}

void THttpsRequest::replyFinished() {
    if (done)
        return;
    if (deadline)
        deadline->stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    TServiceClock::Observe(reply->rawHeader("Date"));
    httpStatus = status;
    // A 429 with "Retry-After: 120" leaves 120000 here, and the value stays readable after the
    // failure reported below.
    if (RetryAfter::Applies(status))
        retryAfterMs =
            RetryAfter::ParseMs(reply->rawHeader("Retry-After"), IClock::instance()->now());
    // The order matters: an aborted reply may already carry status 200 and also reports a cancel
    // error, so the reasons noted here come before both. The status comes before error() because
    // Qt reports 4xx and 5xx as errors too.
    if (!abortedWhy.isEmpty()) {
        errorText = abortedWhy;
    } else if (timedOut) {
        errorText = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
        unreachable = true;
    } else if (tooLarge) {
        errorText = QStringLiteral("answer larger than %1 bytes").arg(kMaxAnswerBytes);
    } else if (status >= 400) {
        errorText =
            QStringLiteral("HTTP/1.1 %1 %2")
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                .trimmed();
        unreachable = ServiceReach::UnreachableStatus(status);
    } else if (reply->error() != QNetworkReply::NoError) {
        unreachable = ServiceReach::Unreachable(reply->error(), status);
        errorText = reply->errorString();
        if (!tlsErrors.isEmpty())
            errorText +=
                QStringLiteral(" (") + tlsErrors.join(QStringLiteral("; ")) + QStringLiteral(")");
    } else {
        answer = QString::fromUtf8(reply->readAll());
        // Masking a large answer is work worth skipping while nobody reads the trace.
        if (TDebugWindow::IsActive())
            TDebugWindow::Add(QStringLiteral("HTTPS_POST respon : ") + MaskSecrets(answer));
        end();
        return;
    }
    fail(errorText);
}

void THttpsRequest::out() {
    if (!std::exchange(wasOut, true))
        emit sent();
}

void THttpsRequest::fail(const QString& why) {
    // Stops a second report, as when Abort has already ended a request whose refused address still
    // waits on the timer.
    if (done)
        return;
    out();
    errorText = why.isEmpty() ? QStringLiteral("unknown failure") : why;
    answer.clear();
    TErrorManager::LogAndTrace(QStringLiteral("HTTPS_POST err : ") + MaskSecrets(errorText));
    end();
}

void THttpsRequest::end() {
    out();
    done = true;
    // This can run inside a signal of the reply, so the reply is deleted later, from the event
    // loop; release() leaves the destructor nothing to abort.
    if (reply)
        reply.release()->deleteLater();
    emit finished();
}
