#pragma once

#include "dm/TWSState.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

class QTimer;
class QWebSocket;

// The order socket: a secure WebSocket that lives on the UI thread. It hands on whole messages
// of at most 1 MiB, pings every 60 s and aborts when no pong comes within 30 s (a half-open line
// is found within 90 s, not the 19 minutes of a 1000 s heartbeat); a connect
// gives up after 30 s. Its state can be read from any thread, and a worker thread can ask for
// a connect and wait for its end.
class TScWSClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 30000;
    static constexpr int kPingIntervalMs = 60 * 1000;
    static constexpr int kPongTimeoutMs = 30 * 1000;
    // Order events are a few hundred bytes; a larger message closes the connection.
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

    explicit TScWSClient(QObject* parent = nullptr);
    ~TScWSClient() override;

    TWSState State() const { return TWSState(FState.load()); }
    // Connects and waits (the event loop runs on) until open or failed; raises
    // SocketConnectError on failure. UI thread only.
    void Connect(const QString& url);
    // The same, called on a worker thread: the UI thread opens, the worker waits.
    void ConnectFromWorker(const QString& url);
    void Close();
    // True when the last failed connect could not reach the service (ServiceReach), false
    // when the service refused it (an HTTP refusal of the upgrade, an untrusted certificate).
    bool LastConnectUnreachable();
    // Drops the connection at once, as a lost network would (also the pong time-out).
    void Abort();

signals:
    void BeforeConnect();
    void AfterConnect();
    void AfterDisconnect();
    void ConnectFail();
    void AsyncError(const QString& message);
    // messageType: 0 binary, 1 text, 2 close.
    void Message(const QByteArray& data, int messageType, bool endOfMessage);
    // Internal: an attempt ended (a local wait may stop).
    void attemptEnded();

private:
    void open(const QString& url, quint64 attempt);
    void finishAttempt(bool ok);
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

    QWebSocket* socket = nullptr;
    QTimer* connectTimer = nullptr;
    QTimer* pingTimer = nullptr;
    QTimer* pongTimer = nullptr;
    std::atomic<int> FState{sClosed};
    bool closing = false;
    bool failed = false;
    QString lastError;
    // What the socket reported during the current attempt (UnknownSocketError when nothing).
    QAbstractSocket::SocketError lastSocketError = QAbstractSocket::UnknownSocketError;
    bool handshakeRefused = false;

    // The end of the attempt a worker waits for.
    std::mutex waitMutex;
    std::condition_variable waitDone;
    quint64 attemptNo = 0;
    quint64 finishedNo = 0;
    bool lastOk = false;
    QString lastAttemptError;
    bool lastAttemptUnreachable = false;
};
