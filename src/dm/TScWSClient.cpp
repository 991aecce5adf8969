#include "dm/TScWSClient.h"

#include "api/Masking.h"
#include "api/RetryAfter.h"
#include "api/ServiceReach.h"
#include "dm/UpgradeProbe.h"
#include "platform/IClock.h"
#include "platform/TlsConfig.h"
#include "support/uDebugWin.h"

#include <QChildEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>

#include <chrono>

namespace {
// A client's close frame (masked, as every frame a client sends): code and a short reason.
QByteArray CloseFrame(int code, const QByteArray& reason) {
    QByteArray body(2, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(code), body.data());
    body.append(reason.left(123));
    QByteArray frame;
    frame.append(char(0x88));
    frame.append(char(0x80 | body.size()));
    char key[4];
    qToBigEndian<quint32>(QRandomGenerator::global()->generate(), key);
    frame.append(key, 4);
    for (int i = 0; i < body.size(); ++i)
        frame.append(char(body[i] ^ key[i % 4]));
    return frame;
}
} // namespace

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
    closeWait = new QTimer(this);
    closeWait->setSingleShot(true);
    connect(closeWait, &QTimer::timeout, this, &TScWSClient::endCloseWait);
}

// Made at the first attempt: the TLS backend it loads is not needed before the first window.
void TScWSClient::makeSocket() {
    socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->installEventFilter(this);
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
    // Whole messages only: an order event sent in fragments is one event. The watch closes a
    // message beyond the limit with 1009 (too big) and reads on to the server's close; Qt's own
    // limit, which drops the line with the server's data unread, lies beyond it.
    socket->setMaxAllowedIncomingMessageSize(4 * kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(4 * kMaxMessageBytes);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { deliver(message.toUtf8(), 1); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& message) { deliver(message, 0); });
    // Qt closes by itself for the faults it sees (invalid UTF-8, a reserved opcode or bit).
    connect(socket, &QWebSocket::aboutToClose, this, [this] {
        if (closing || refusing || watch.CloseSeen() || FState.load() != sOpen)
            return;
        lastClose = QStringLiteral("close %1 sent: %2")
                        .arg(int(socket->closeCode()))
                        .arg(socket->closeReason());
        emit ProtocolFailure(int(socket->closeCode()), socket->closeReason());
    });
}

void TScWSClient::deliver(const QByteArray& data, int messageType) {
    // Messages are handed on in the order the watch counted them: none from the faulty frame on.
    const qint64 index = handedOn++;
    if (watch.FirstFault().code && index >= watch.SoundMessages())
        return;
    emit Message(data, messageType, true);
}

void TScWSClient::watchLine() {
    if (!line)
        return;
    if (refusing) {
        // Nothing more reaches the web socket: it would answer the server's close again.
        watch.Feed(line->readAll());
        if (watch.CloseSeen())
            endCloseWait();
        return;
    }
    // The watch is the line's first reader: Qt reads these bytes right after it.
    const qint64 unread = line->bytesAvailable();
    if (unread > seenInBuffer)
        watch.Feed(line->peek(unread).mid(seenInBuffer));
    seenInBuffer = unread;
    if (watch.FirstFault().code && FState.load() == sOpen)
        refuse();
}

void TScWSClient::afterQtRead() {
    // What Qt left unread (the rest of a frame), the watch has had.
    if (line)
        seenInBuffer = line->bytesAvailable();
}

bool TScWSClient::eventFilter(QObject* watched, QEvent* event) {
    // The web socket makes its line inside open() and at once connects its own reader, which
    // consumes what comes. The watch must read first, so it is connected as the line is made
    // (its first child there), before the web socket connects; open() checks the choice.
    if (watched == socket && event->type() == QEvent::ChildAdded && hooking && !hooked) {
        hooked = static_cast<QChildEvent*>(event)->child();
        connect(static_cast<QIODevice*>(hooked), &QIODevice::readyRead, this,
                &TScWSClient::watchLine, Qt::DirectConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TScWSClient::refuse() {
    if (refusing || !line)
        return;
    refusing = true;
    pingTimer->stop();
    pongTimer->stop();
    const TFrameWatch::Fault& fault = watch.FirstFault();
    FState = sCloseSent;
    lastClose = QStringLiteral("close %1 sent: %2").arg(fault.code).arg(fault.what);
    line->write(CloseFrame(fault.code, fault.code == 1009 ? QByteArrayLiteral("message too big")
                                                          : QByteArrayLiteral("masked frame")));
    closeWait->start(kCloseWaitMs);
    emit ProtocolFailure(fault.code, fault.what);
}

void TScWSClient::endCloseWait() {
    closeWait->stop();
    if (!refusing)
        return;
    failed = true;
    socket->abort();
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
    watch.Reset();
    seenInBuffer = 0;
    handedOn = 0;
    refusing = false;
    closeWait->stop();
    lastClose.clear();
    if (line)
        line->disconnect(this);
    line = nullptr;
    hooked = nullptr;
    const QList<QTcpSocket*> before = socket->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    hooking = true;
    socket->open(QNetworkRequest(QUrl(url)));
    hooking = false;
    QTcpSocket* made = nullptr;
    for (QTcpSocket* child : socket->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        if (!before.contains(child))
            made = child;
    if (made && made == hooked) {
        line = made;
        connect(line, &QIODevice::readyRead, this, &TScWSClient::afterQtRead, Qt::DirectConnection);
    } else {
        if (hooked)
            hooked->disconnect(this);
        // Without the watch the line works as Qt's alone (a masked frame passes).
        TDebugWindow::Add(QStringLiteral("SocketClientMsg : no frame watch on this line"));
    }
    hooked = nullptr;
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
    // Frames that came with the upgrade's answer were read before the line counted as open.
    if (watch.FirstFault().code)
        refuse();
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
    if (FState.load() == sClosed || FState.load() == sAborted || refusing)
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
    closeWait->stop();
    const bool peerClosed = !closing && !failed && !refusing;
    FState = failed || refusing ? sAborted : sClosed;
    if (lastClose.isEmpty())
        lastClose = watch.CloseSeen() ? QStringLiteral("close %1 from the server: %2")
                                            .arg(watch.CloseCode())
                                            .arg(socket->closeReason())
                    : closing
                        ? QStringLiteral("closed by the program")
                        : QStringLiteral("dropped without a close (%1)").arg(socket->errorString());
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
