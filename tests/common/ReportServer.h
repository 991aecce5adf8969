#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// An HTTPS server on loopback that records the form posts it receives (exception reports)
// and answers each with 200. It runs on a thread of its own, so a sender that waits for its
// post (on any thread, with or without an event loop) is answered. Its certificate is made by
// the openssl command line, once per test program, for 127.0.0.1 from a CA of its own
// (caFile(), for BRIVANTA_EXTRA_CA), or, as Untrusted, from a CA that nobody trusts.
class ReportServer {
public:
    enum Certificate { Trusted, Untrusted };

    explicit ReportServer(Certificate certificate = Trusted);
    ~ReportServer();

    // "127.0.0.1:port", for BRIVANTA_REPORT_HOST.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // The trusted CA's certificate file (the same for both kinds).
    static QString caFile();
    // Per post: the request path, the raw form body, and its decoded "log" field.
    QStringList paths() const;
    QList<QByteArray> bodies() const;
    QStringList logs() const;

private:
    void run();

    Certificate certificate;
    mutable std::mutex mutex;
    std::condition_variable started;
    std::atomic<bool> stop{false};
    quint16 port = 0;
    QStringList pathList;
    QList<QByteArray> bodyList;
    std::thread thread;
};
