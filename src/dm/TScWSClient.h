#pragma once

#include "dm/FrameWatch.h"
#include "dm/TWSState.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

class QIODevice;
class QTimer;
class QWebSocket;
class TUpgradeProbe;

// The order socket: a secure WebSocket that lives on the UI thread. It hands on whole messages
// of at most 1 MiB, pings every 15-25 s (drawn each time, so a fleet's pings do not beat together)
// and aborts when no pong comes within 10 s: a half-open line (a router's NAT table flushed) is
// found within 35 s. A connect gives up after 30 s. A masked frame from the server closes the line
// with 1002 and a message beyond 1 MiB with 1009, each with a real close frame, and neither is
// handed on. Its state can be read from any thread, and a
// worker thread can ask for a connect and wait for its end.
class TScWSClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 30000;
    static constexpr int kPingMinMs = 15 * 1000;
    static constexpr int kPingMaxMs = 25 * 1000;
    static constexpr int kPongTimeoutMs = 10 * 1000;
    // Order events are a few hundred bytes; a larger message closes the connection.
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;
    // After its close for a protocol failure the client waits this long for the server's.
    static constexpr int kCloseWaitMs = 5000;

    explicit TScWSClient(QObject* parent = nullptr);
    ~TScWSClient() override;

    // How the last connect ended. A refusal is an answer the program expects, not an exception.
    struct Outcome {
        bool ok = false;
        // The service could not be reached (ServiceReach): no answer, or one of 408, 425, 429,
        // 5xx to the upgrade. False for a refusal (401, 403, any other 4xx, an untrusted
        // certificate).
        bool unreachable = false;
        int httpStatus = 0;       // of the upgrade's answer, 0 when none came
        qint64 retryAfterMs = -1; // asked by a 429 or 503, unbounded; -1 when none
        QString error;            // access codes masked
    };

    TWSState State() const { return TWSState(FState.load()); }
    // Connects and waits (the event loop runs on) until open or failed; true when open.
    // UI thread only.
    bool Connect(const QString& url);
    // The same, called on a worker thread: the UI thread opens, the worker waits.
    bool ConnectFromWorker(const QString& url);
    void Close();
    Outcome LastOutcome();
    // True when the last line ended because its pongs stopped (not closed, not failed).
    bool DroppedForSilence() const { return silent; }
    // Drops the connection at once, as a lost network would (also the pong time-out).
    void Abort();
    // How the last open line ended ("" while open or before any), for the error log.
    QString LastClose() const { return lastClose; }

signals:
    void BeforeConnect();
    void AfterConnect();
    void AfterDisconnect();
    void ConnectFail();
    void AsyncError(const QString& message);
    // The client closed the line because the server broke the protocol: the close code it sent
    // and what failed.
    void ProtocolFailure(int code, const QString& what);
    // messageType: 0 binary, 1 text, 2 close.
    void Message(const QByteArray& data, int messageType, bool endOfMessage);
    // Internal: an attempt ended (a local wait may stop).
    void attemptEnded();

private:
    void open(const QString& url, quint64 attempt);
    void finishAttempt(bool ok);
    void connectFailed();
    void dropProbe();
    void probeFinished();
    void schedulePing();
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void watchLine();
    void afterQtRead();
    void refuse();
    void endCloseWait();
    void deliver(const QByteArray& data, int messageType);

    QWebSocket* socket = nullptr;
    void makeSocket();
    QTimer* connectTimer = nullptr;
    QTimer* pingTimer = nullptr;
    QTimer* pongTimer = nullptr;
    QTimer* closeWait = nullptr;
    // The web socket's own line, read beside it (never consumed while the protocol holds).
    QPointer<QIODevice> line;
    bool hooking = false;      // inside the web socket's open()
    QObject* hooked = nullptr; // the child the watch was connected to there
    TFrameWatch watch{kMaxMessageBytes};
    qint64 seenInBuffer = 0; // of the line's unread bytes, those the watch has had
    qint64 handedOn = 0;     // whole messages the web socket gave of this line
    bool refusing = false;   // the client's close for a protocol failure is out
    QString lastClose;
    std::atomic<int> FState{sClosed};
    bool closing = false;
    bool silent = false;
    bool failed = false;
    QString lastError;
    // What the socket reported during the current attempt (UnknownSocketError when nothing).
    QAbstractSocket::SocketError lastSocketError = QAbstractSocket::UnknownSocketError;
    QString url;
    // Asks the upgrade's HTTP status after a refused connect (null when none runs).
    TUpgradeProbe* probe = nullptr;
    int upgradeStatus = 0;
    qint64 upgradeRetryAfterMs = -1;
    bool tlsRefused = false;

    // The end of the attempt a worker waits for.
    std::mutex waitMutex;
    std::condition_variable waitDone;
    quint64 attemptNo = 0;
    quint64 finishedNo = 0;
    Outcome last;
};
