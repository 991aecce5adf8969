#include "dm/TScWSClient.h"

#include "api/Masking.h"
#include "api/ServiceReach.h"
#include "platform/IClock.h"
#include "platform/TlsConfig.h"
#include "support/Errors.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <chrono>

TScWSClient::TScWSClient(QObject* parent) : QObject(parent) {
    socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setSslConfiguration(TlsConfig::ServiceConfiguration());
    connectTimer = new QTimer(this);
    connectTimer->setSingleShot(true);
    pingTimer = new QTimer(this);
    pongTimer = new QTimer(this);
    pongTimer->setSingleShot(true);

    connect(socket, &QWebSocket::connected, this, &TScWSClient::onConnected);
    connect(socket, &QWebSocket::disconnected, this, &TScWSClient::onDisconnected);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &TScWSClient::onError);
    connect(socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        if (!errors.isEmpty())
            lastError = errors.first().errorString();
    });
    connect(socket, &QWebSocket::pong, pongTimer, &QTimer::stop);
    // Whole messages only: an order event sent in fragments is one event. A message beyond the
    // limit closes the connection with 1009 (too big), and the reconnect follows as for a drop.
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { emit Message(message.toUtf8(), 1, true); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& message) { emit Message(message, 0, true); });
    connect(connectTimer, &QTimer::timeout, this, [this] {
        lastError = QStringLiteral("connect time-out");
        socket->abort();
        // Not every state of an aborted connect reports a disconnect.
        if (FState.load() == sConnecting)
            finishAttempt(false);
    });
    connect(pingTimer, &QTimer::timeout, this, [this] {
        socket->ping();
        pongTimer->start(IClock::instance()->timerInterval(kPongTimeoutMs));
    });
    connect(pongTimer, &QTimer::timeout, this, [this] {
        lastError = QStringLiteral("no answer to the heartbeat");
        Abort();
    });
}

TScWSClient::~TScWSClient() {
    // A worker still waiting must not wait for an answer that never comes.
    finishAttempt(false);
    socket->abort();
}

void TScWSClient::open(const QString& url, quint64 attempt) {
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    {
        std::lock_guard lock(waitMutex);
        attemptNo = attempt;
    }
    failed = false;
    closing = false;
    lastError.clear();
    lastSocketError = QAbstractSocket::UnknownSocketError;
    handshakeRefused = false;
    FState = sConnecting;
    emit BeforeConnect();
    socket->open(QNetworkRequest(QUrl(url)));
    // Real time even when the clock runs faster: a handshake takes what it takes.
    connectTimer->start(kConnectTimeoutMs);
}

void TScWSClient::finishAttempt(bool ok) {
    connectTimer->stop();
    const bool wasConnecting = FState.load() == sConnecting;
    if (!ok && wasConnecting) {
        FState = sClosed;
        emit ConnectFail();
    }
    {
        std::lock_guard lock(waitMutex);
        if (finishedNo == attemptNo)
            return;
        finishedNo = attemptNo;
        lastOk = ok;
        // The message reaches traces and reports: no access code in it.
        lastAttemptError = MaskUrl(lastError.isEmpty() ? socket->errorString() : lastError);
        // A time-out or a close without a reported error: nothing answered.
        lastAttemptUnreachable =
            !ok && (lastSocketError == QAbstractSocket::UnknownSocketError ||
                    ServiceReach::Unreachable(lastSocketError, handshakeRefused));
    }
    waitDone.notify_all();
    emit attemptEnded();
}

void TScWSClient::onConnected() {
    FState = sOpen;
    pingTimer->start(IClock::instance()->timerInterval(kPingIntervalMs));
    emit AfterConnect();
    finishAttempt(true);
}

void TScWSClient::onError(QAbstractSocket::SocketError error) {
    if (lastError.isEmpty())
        lastError = socket->errorString();
    if (FState.load() == sConnecting && lastSocketError == QAbstractSocket::UnknownSocketError) {
        lastSocketError = error;
        // The web socket reports an upgrade the server answered with a refusal (an HTTP
        // status) as a refused connection; only its text tells it from a closed port.
        handshakeRefused = error == QAbstractSocket::ConnectionRefusedError &&
                           socket->errorString().contains(QLatin1String("processHandshake"));
    }
    if (FState.load() == sConnecting) {
        finishAttempt(false);
        return;
    }
    // After a failed connect the socket may report the same failure again; the attempt has
    // ended with ConnectFail, and nothing is open to fail asynchronously.
    if (FState.load() == sClosed || FState.load() == sAborted)
        return;
    failed = true;
    emit AsyncError(MaskUrl(socket->errorString()));
}

void TScWSClient::onDisconnected() {
    pingTimer->stop();
    pongTimer->stop();
    if (FState.load() == sConnecting) {
        finishAttempt(false);
        return;
    }
    if (FState.load() == sClosed || FState.load() == sAborted)
        return;
    const bool peerClosed = !closing && !failed;
    FState = failed ? sAborted : sClosed;
    if (peerClosed)
        emit Message(socket->closeReason().toUtf8(), 2, true);
    emit AfterDisconnect();
}

bool TScWSClient::LastConnectUnreachable() {
    std::lock_guard lock(waitMutex);
    return lastAttemptUnreachable;
}

void TScWSClient::Connect(const QString& url) {
    quint64 attempt;
    {
        std::lock_guard lock(waitMutex);
        attempt = attemptNo + 1;
    }
    QEventLoop loop;
    auto done = [&] {
        std::lock_guard lock(waitMutex);
        return finishedNo >= attempt;
    };
    connect(this, &TScWSClient::attemptEnded, &loop, [&] {
        if (done())
            loop.quit();
    });
    open(url, attempt);
    if (!done())
        loop.exec();
    std::lock_guard lock(waitMutex);
    if (!lastOk || finishedNo != attempt)
        throw SocketConnectError(lastAttemptError.toStdString());
}

void TScWSClient::ConnectFromWorker(const QString& url) {
    quint64 attempt;
    {
        std::lock_guard lock(waitMutex);
        attempt = attemptNo + 1;
    }
    QMetaObject::invokeMethod(
        this, [this, url, attempt] { open(url, attempt); }, Qt::QueuedConnection);
    std::unique_lock lock(waitMutex);
    // The UI thread ends every attempt itself; the bound only guards against a stalled loop.
    const auto bound = std::chrono::milliseconds(kConnectTimeoutMs + 15000);
    if (!waitDone.wait_for(lock, bound, [&] { return finishedNo >= attempt; }))
        throw SocketConnectError("connect time-out");
    if (!lastOk || finishedNo != attempt)
        throw SocketConnectError(lastAttemptError.toStdString());
}

void TScWSClient::Close() {
    const int s = FState.load();
    if (s == sConnecting) {
        lastError = QStringLiteral("closed while connecting");
        socket->abort();
        finishAttempt(false);
        return;
    }
    if (s != sOpen)
        return;
    closing = true;
    FState = sCloseSent;
    socket->close();
}

void TScWSClient::Abort() {
    failed = true;
    socket->abort();
}
