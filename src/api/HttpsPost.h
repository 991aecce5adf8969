#pragma once

#include <QString>

#include <functional>

// One POST of a JSON body to the service: an object per request with its own deadline, on the
// thread's shared network access manager (kept-alive connections), TLS 1.2 or newer with the
// certificate and host name verified (the build's extra roots added), synchronous for the
// caller while the event loop runs on.
class THttpsExchange {
public:
    // The whole exchange, connect to last byte, must end within this time.
    static constexpr int kTimeoutMs = 30000;
    // A larger answer is refused (the service's answers are a few kilobytes).
    static constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;
    // Exchanges waiting inside one another on one thread; a deeper one fails without sending.
    static constexpr int kMaxNesting = 16;

    THttpsExchange(const QString& url, const QString& body, int timeoutMs = kTimeoutMs);

    // Writes "HTTPS_POST url : " to the trace and the error log, posts, and returns the answer
    // decoded as UTF-8. Any failure of the exchange, an end of the program while it waits
    // included, gives empty text and "HTTPS_POST err : " in both logs; a success writes
    // "HTTPS_POST respon : " to the trace. Access codes are masked in every line.
    QString Run();

    // Closes this thread's kept-alive connections: the next exchange verifies a new one with
    // the TLS settings of its time (needed after the trusted roots change).
    static void DropConnections();

    // Work for the wait: run once the request is sent, while its answer is on its way, or
    // before Run returns when the exchange ended sooner.
    void WhileOnItsWay(std::function<void()> work) { onItsWay = std::move(work); }

    // The failure of the last Run, empty after a success.
    QString ErrorText() const { return errorText; }
    // True when the last Run failed because the service could not be reached (ServiceReach),
    // false after a success or when the service answered and refused.
    bool Unreachable() const { return unreachable; }
    // The HTTP status of the last answer, 0 when none came.
    int HttpStatus() const { return httpStatus; }
    // The wait a 429 or 503 asked for with Retry-After (ms, unbounded), -1 when none.
    qint64 RetryAfterMs() const { return retryAfterMs; }

private:
    bool post(QString* answer);
    void runOnItsWay();

    QString url;
    QString body;
    int timeoutMs;
    QString errorText;
    bool unreachable = false;
    int httpStatus = 0;
    qint64 retryAfterMs = -1;
    std::function<void()> onItsWay;
};

// Posts body to url with the default deadline (THttpsExchange::Run).
QString HTTPS_POST(const QString& url, const QString& body);
