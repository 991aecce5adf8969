#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QNetworkReply;
class QTimer;

// One POST of a JSON body to the service that does not wait: an object per request with its own
// deadline, on the thread's shared network access manager (kept-alive connections), TLS 1.2 or
// newer with the certificate and host name verified. It reports by signal, so nothing waits in
// a nested event loop for it.
class THttpsRequest : public QObject {
    Q_OBJECT
public:
    // The whole exchange, connect to last byte, must end within this time.
    static constexpr int kTimeoutMs = 30000;
    // A larger answer is refused (the service's answers are a few kilobytes).
    static constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

    THttpsRequest(const QString& url, const QString& body, int timeoutMs = kTimeoutMs,
                  QObject* parent = nullptr);
    ~THttpsRequest() override;

    // Writes "HTTPS_POST url : " and posts. finished() follows later, never inside this call,
    // with the same lines as the synchronous exchange writes.
    void Start();
    // Ends the exchange now without an answer; finished() follows as a failure.
    void Abort(const QString& why);
    bool Finished() const { return done; }

    // The answer decoded as UTF-8; empty after a failure.
    QString Answer() const { return answer; }
    // The failure, empty after a success.
    QString ErrorText() const { return errorText; }
    // The failure never reached the service (ServiceReach).
    bool Unreachable() const { return unreachable; }
    // The HTTP status of the answer, 0 when none came.
    int HttpStatus() const { return httpStatus; }
    // The wait a 429 or 503 asked for with Retry-After (ms, unbounded), -1 when none.
    qint64 RetryAfterMs() const { return retryAfterMs; }

    // This thread's network access manager's kept-alive connections are closed.
    static void DropConnections();

signals:
    // The request is out and its answer on its way, or it ended before it was out; once, and
    // always before finished() and the failure's log line.
    void sent();
    void finished();

private:
    void replyFinished();
    void fail(const QString& why);
    void end();
    void out();

    QString url;
    QString body;
    int timeoutMs;
    std::unique_ptr<QNetworkReply> reply;
    QTimer* deadline = nullptr;
    QStringList tlsErrors;
    bool timedOut = false;
    bool tooLarge = false;
    bool done = false;
    bool wasOut = false;
    QString abortedWhy;
    QString answer;
    QString errorText;
    bool unreachable = false;
    int httpStatus = 0;
    qint64 retryAfterMs = -1;
};
