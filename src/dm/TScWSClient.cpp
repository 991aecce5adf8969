#include "dm/TScWSClient.h"

#include "api/Masking.h"
#include "api/RetryAfter.h"
#include "api/ServiceReach.h"
#include "dm/UpgradeProbe.h"
#include "platform/IClock.h"
#include "platform/TlsConfig.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <chrono>

TScWSClient::TScWSClient(QObject* parent) : QObject(parent) {
    connectTimer = new QTimer(this);
    connectTimer->setSingleShot(true);
    pingTimer = new QTimer(this);
    pingTimer->setSingleShot(true);
    pongTimer = new QTimer(this);
    pongTimer->setSingleShot(true);

    connect(connectTimer, &QTimer::timeout, this, [this] {
        lastError = QStringLiteral("connect time-out");
        lastSocketError = QAbstractSocket::SocketTimeoutError;
        if (probe)
            probe->Abort();
        socket->abort();
        // Not every state of an aborted connect reports a disconnect.
        if (FState.load() == sConnecting)
            finishAttempt(false);
    });
    connect(pingTimer, &QTimer::timeout, this, [this] {
        socket->ping();
        pongTimer->start(IClock::instance()->timerInterval(kPongTimeoutMs));
        schedulePing();
    });
    connect(pongTimer, &QTimer::timeout, this, [this] {
        lastError = QStringLiteral("no answer to the heartbeat");
        silent = true;
        Abort();
    });
}

// Made at the first attempt: the TLS backend it loads is not needed before the first window.
void TScWSClient::makeSocket() {
    socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(socket, &QWebSocket::connected, this, &TScWSClient::onConnected);
    connect(socket, &QWebSocket::disconnected, this, &TScWSClient::onDisconnected);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &TScWSClient::onError);
    connect(socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        tlsRefused = true;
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
}

TScWSClient::~TScWSClient() {
    // A worker still waiting must not wait for an answer that never comes.
    finishAttempt(false);
    if (socket)
        socket->abort();
}

void TScWSClient::schedulePing() {
    const int wait =
        kPingMinMs + int(IClock::instance()->random().bounded(kPingMaxMs - kPingMinMs + 1));
    pingTimer->start(IClock::instance()->timerInterval(wait));
}

void TScWSClient::open(const QString& target, quint64 attempt) {
    dropProbe();
    if (!socket)
        makeSocket();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    {
        std::lock_guard lock(waitMutex);
        attemptNo = attempt;
    }
    failed = false;
    closing = false;
    silent = false;
    lastError.clear();
    lastSocketError = QAbstractSocket::UnknownSocketError;
    upgradeStatus = 0;
    upgradeRetryAfterMs = -1;
    tlsRefused = false;
    url = target;
    FState = sConnecting;
    emit BeforeConnect();
    // Taken at each attempt, not at start: the roots are read when first needed, after the
    // first window, and a changed extra root file counts from the next attempt.
    socket->setSslConfiguration(TlsConfig::ServiceConfiguration());
    socket->open(QNetworkRequest(QUrl(url)));
    // Real time even when the clock runs faster: a handshake takes what it takes.
    connectTimer->start(kConnectTimeoutMs);
}

void TScWSClient::finishAttempt(bool ok) {
    connectTimer->stop();
    dropProbe();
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
        last = Outcome{};
        last.ok = ok;
        if (!ok) {
            // The message reaches traces and the error log: no access code in it.
            last.error = MaskUrl(lastError.isEmpty() ? socket->errorString() : lastError);
            last.httpStatus = upgradeStatus;
            last.retryAfterMs = upgradeRetryAfterMs;
            if (upgradeStatus >= 400)
                last.unreachable = ServiceReach::UnreachableStatus(upgradeStatus);
            else if (upgradeStatus != 0)
                // 101 to the second look: the service admits again, the failure was passing.
                // Any other answer (2xx, 3xx) means no order socket there: a refusal.
                last.unreachable = upgradeStatus == 101;
            else
                // A time-out or a close without a reported error: nothing answered.
                last.unreachable =
                    !tlsRefused && (lastSocketError == QAbstractSocket::UnknownSocketError ||
                                    ServiceReach::Unreachable(lastSocketError));
        }
    }
    waitDone.notify_all();
    emit attemptEnded();
}

void TScWSClient::dropProbe() {
    if (!probe)
        return;
    probe->disconnect(this);
    probe->Abort();
    probe->deleteLater();
    probe = nullptr;
}

void TScWSClient::connectFailed() {
    // A refused connection is also how the web socket reports any HTTP answer to its upgrade;
    // only a second look at that answer tells a 503 from a 403, and a closed port from both.
    if (lastSocketError != QAbstractSocket::ConnectionRefusedError || tlsRefused) {
        finishAttempt(false);
        return;
    }
    if (probe)
        return;
    probe = new TUpgradeProbe(this);
    connect(probe, &TUpgradeProbe::finished, this, &TScWSClient::probeFinished,
            Qt::QueuedConnection);
    probe->Start(url);
}

void TScWSClient::probeFinished() {
    TUpgradeProbe* done = qobject_cast<TUpgradeProbe*>(sender());
    if (!done || done != probe)
        return;
    const TUpgradeProbe::Result& r = done->Outcome();
    upgradeStatus = r.httpStatus;
    if (RetryAfter::Applies(r.httpStatus))
        upgradeRetryAfterMs = RetryAfter::ParseMs(r.retryAfter, IClock::instance()->now());
    if (r.httpStatus != 0)
        lastError = r.error;
    else if (r.tlsRefused)
        tlsRefused = true;
    else
        lastSocketError = r.socketError;
    finishAttempt(false);
}

void TScWSClient::onConnected() {
    FState = sOpen;
    schedulePing();
    emit AfterConnect();
    finishAttempt(true);
}

void TScWSClient::onError(QAbstractSocket::SocketError error) {
    if (lastError.isEmpty())
        lastError = socket->errorString();
    if (FState.load() == sConnecting && lastSocketError == QAbstractSocket::UnknownSocketError)
        lastSocketError = error;
    if (FState.load() == sConnecting) {
        connectFailed();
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
        // A refused upgrade is still being looked at.
        if (!probe)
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

TScWSClient::Outcome TScWSClient::LastOutcome() {
    std::lock_guard lock(waitMutex);
    return last;
}

bool TScWSClient::Connect(const QString& target) {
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
    open(target, attempt);
    if (!done())
        loop.exec();
    std::lock_guard lock(waitMutex);
    return last.ok && finishedNo == attempt;
}

bool TScWSClient::ConnectFromWorker(const QString& target) {
    quint64 attempt;
    {
        std::lock_guard lock(waitMutex);
        attempt = attemptNo + 1;
    }
    QMetaObject::invokeMethod(
        this, [this, target, attempt] { open(target, attempt); }, Qt::QueuedConnection);
    std::unique_lock lock(waitMutex);
    // The UI thread ends every attempt itself; the bound only guards against a stalled loop.
    const auto bound = std::chrono::milliseconds(kConnectTimeoutMs + 15000);
    if (!waitDone.wait_for(lock, bound, [&] { return finishedNo >= attempt; })) {
        last = Outcome{};
        last.unreachable = true;
        last.error = QStringLiteral("connect time-out");
        return false;
    }
    return last.ok && finishedNo == attempt;
}

void TScWSClient::Close() {
    const int s = FState.load();
    if (s == sConnecting) {
        lastError = QStringLiteral("closed while connecting");
        if (probe)
            probe->Abort();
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
    if (socket)
        socket->abort();
}
