#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

class QSslSocket;
class QTimer;

// Qt's web socket reports an upgrade the service answered with any HTTP status as a refused
// connection and keeps the status and headers to itself. After such a failure this asks the same
// upgrade once more on a socket of its own and reads the answer's status line and Retry-After;
// it never uses the line it opens. One object per probe, with its own time-out.
class TUpgradeProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;
    // An answer head beyond this is no upgrade answer.
    static constexpr int kMaxHeadBytes = 16 * 1024;

    struct Result {
        int httpStatus = 0;      // 0: no status came
        QByteArray retryAfter;   // the header as sent, empty when none
        bool tlsRefused = false; // the certificate was not trusted
        QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
        QString error;
    };

    explicit TUpgradeProbe(QObject* parent = nullptr);
    void Start(const QString& url);
    void Abort();
    const Result& Outcome() const { return result; }

signals:
    void finished();

private:
    void sendRequest();
    void onReadyRead();
    void finish();

    QSslSocket* socket = nullptr;
    QTimer* deadline = nullptr;
    QByteArray request;
    QByteArray head;
    Result result;
    bool done = false;
};
