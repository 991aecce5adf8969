#include "api/HttpsPost.h"

#include "api/Masking.h"
#include "api/RetryAfter.h"
#include "api/ServiceClock.h"
#include "api/ServiceReach.h"
#include "platform/IClock.h"
#include "platform/TlsConfig.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace {
// How many exchanges wait inside one another on this thread (each runs a local event loop).
thread_local int nesting = 0;

struct NestingGuard {
    NestingGuard() { ++nesting; }
    ~NestingGuard() { --nesting; }
};

// One network access manager per thread, shared by every exchange on it, so that exchanges
// reuse kept-alive TLS connections (each new connection is verified as before); each exchange
// keeps its own reply and deadline. The UI thread's lives until the application quits.
QNetworkAccessManager* threadManager() {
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

THttpsExchange::THttpsExchange(const QString& url, const QString& body, int timeoutMs)
    : url(url), body(body), timeoutMs(timeoutMs) {}

void THttpsExchange::DropConnections() {
    threadManager()->clearConnectionCache();
}

QString THttpsExchange::Run() {
    errorText.clear();
    unreachable = false;
    httpStatus = 0;
    retryAfterMs = -1;
    TErrorManager::LogAndTrace(QStringLiteral("HTTPS_POST url : ") + MaskSecrets(url));
    QString answer;
    const bool posted = post(&answer);
    runOnItsWay();
    if (!posted) {
        if (errorText.isEmpty())
            errorText = QStringLiteral("unknown failure");
        TErrorManager::LogAndTrace(QStringLiteral("HTTPS_POST err : ") + MaskSecrets(errorText));
        return {};
    }
    // Masking a large answer is work worth skipping while nobody reads the trace.
    if (TDebugWindow::IsActive())
        TDebugWindow::Add(QStringLiteral("HTTPS_POST respon : ") + MaskSecrets(answer));
    return answer;
}

bool THttpsExchange::post(QString* answer) {
    if (nesting >= kMaxNesting) {
        errorText = QStringLiteral("too many requests waiting inside one another");
        return false;
    }
    const NestingGuard guard;

    const QUrl target(url);
    if (!target.isValid() || target.scheme() != QLatin1String("https") || target.host().isEmpty()) {
        errorText = QStringLiteral("not an https address: ") + url;
        return false;
    }

    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setSslConfiguration(TlsConfig::ServiceConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);

    std::unique_ptr<QNetworkReply> reply(threadManager()->post(request, body.toUtf8()));
    // Once the request is out: before that, the network thread still asks this thread for the
    // body, and work here would hold the request back.
    if (onItsWay)
        QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(),
                         [this] { runOnItsWay(); });
    bool timedOut = false;
    bool tooLarge = false;
    QStringList tlsErrors;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&](qint64 received, qint64 total) {
                         if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
                     [&](const QList<QSslError>& errors) {
                         for (const QSslError& e : errors)
                             tlsErrors << e.errorString();
                     });
    deadline.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    TServiceClock::Observe(reply->rawHeader("Date"));
    httpStatus = status;
    if (RetryAfter::Applies(status))
        retryAfterMs =
            RetryAfter::ParseMs(reply->rawHeader("Retry-After"), IClock::instance()->now());
    if (!reply->isFinished()) {
        // The wait was left before the answer came: the program is ending. An unfinished
        // reply has no error of its own and would read as an empty answer.
        reply->abort();
        errorText = QStringLiteral("the exchange was cut short: the program is ending");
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
        *answer = QString::fromUtf8(reply->readAll());
        return true;
    }
    return false;
}

void THttpsExchange::runOnItsWay() {
    if (std::function<void()> work = std::exchange(onItsWay, nullptr))
        work();
}

QString HTTPS_POST(const QString& url, const QString& body) {
    return THttpsExchange(url, body).Run();
}
