/*
 * Sends one WebSocket upgrade request over TLS or plain TCP and reads the answer only as far as
 * its blank line, keeping the status and Retry-After. Start() runs the exchange, and an answer, an
 * error, the deadline or Abort() all end in finish(), which emits finished once. Outcome() is
 * complete from then on.
 */
#include "dm/UpgradeProbe.h"

#include "platform/TlsConfig.h"

#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

TUpgradeProbe::TUpgradeProbe(QObject* parent) : QObject(parent) {
    socket = new QSslSocket(this);
    socket->setSslConfiguration(TlsConfig::ServiceConfiguration());
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    // One deadline covers the connect, the TLS handshake and the answer together, as Start() arms
    // it once.
    connect(deadline, &QTimer::timeout, this, [this] {
        result.socketError = QAbstractSocket::SocketTimeoutError;
        result.error = QStringLiteral("no answer to the upgrade within %1 ms").arg(kTimeoutMs);
        finish();
    });
    // On a TLS line this signal comes before the handshake is done, so the request waits for
    // encrypted; only a plain line sends here.
    connect(socket, &QSslSocket::connected, this, [this] {
        if (socket->mode() == QSslSocket::UnencryptedMode)
            sendRequest();
    });
    connect(socket, &QSslSocket::encrypted, this, &TUpgradeProbe::sendRequest);
    connect(socket, &QSslSocket::readyRead, this, &TUpgradeProbe::onReadyRead);
    // The errors are not ignored, so Qt ends the handshake. The text kept here is more exact than
    // the general socket error that follows, which fills only an empty one.
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        result.tlsRefused = true;
        if (!errors.isEmpty())
            result.error = errors.first().errorString();
    });
    connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (done)
            return;
        // A close right after a whole answer head is the service's own end of the exchange.
        if (result.httpStatus != 0)
            return;
        result.socketError = e;
        if (result.error.isEmpty())
            result.error = socket->errorString();
        finish();
    });
    connect(socket, &QSslSocket::disconnected, this, [this] {
        if (done)
            return;
        if (result.error.isEmpty() && result.httpStatus == 0)
            result.error = QStringLiteral("closed before an answer");
        if (result.httpStatus == 0 && result.socketError == QAbstractSocket::UnknownSocketError)
            result.socketError = QAbstractSocket::RemoteHostClosedError;
        finish();
    });
}

void TUpgradeProbe::Start(const QString& url) {
    const QUrl target(url);
    const bool tls = target.scheme() == QLatin1String("wss");
    // A port in the URL wins; without one, wss gives 443 and any other scheme 80.
    const quint16 port = quint16(target.port(tls ? 443 : 80));
    // RFC 6455 asks for a fresh random 16-byte key in each handshake; in Base64 it is 24
    // characters.
    QByteArray key(16, Qt::Uninitialized);
    for (char& ch : key)
        ch = char(QRandomGenerator::global()->bounded(256));
    const QByteArray path =
        target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    request =
        "GET " + (path.isEmpty() ? QByteArray("/") : path) +
        " HTTP/1.1\r\nHost: " + target.host().toUtf8() + ':' + QByteArray::number(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key.toBase64() +
        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    deadline->start(kTimeoutMs);
    if (tls)
        socket->connectToHostEncrypted(target.host(), port);
    else
        socket->connectToHost(target.host(), port);
}

// Also emits finished, within this call, so a waiting listener is released; httpStatus stays 0.
void TUpgradeProbe::Abort() {
    if (done)
        return;
    result.error = QStringLiteral("probe cut short");
    finish();
}

void TUpgradeProbe::sendRequest() {
    socket->write(request);
}

void TUpgradeProbe::onReadyRead() {
    if (done)
        return;
    // The head may arrive in pieces, so the bytes gather until the blank line shows up.
    head += socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxHeadBytes) {
            result.error = QStringLiteral("answer head too large");
            finish();
        }
        return;
    }
    const QList<QByteArray> lines = head.left(end).split('\n');
    // "HTTP/1.1 503 Service Unavailable"
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    bool ok = false;
    // "HTTP/1.1 503 Service Unavailable" splits into four parts and gives 503; a second part that
    // is no number leaves ok false.
    const int code = status.size() >= 2 && status[0].startsWith("HTTP/") ? status[1].toInt(&ok) : 0;
    if (!ok || code < 100 || code > 599) {
        result.error = QStringLiteral("not an HTTP answer");
        finish();
        return;
    }
    result.httpStatus = code;
    // Starts after the status line. Names match in any letter case, and a repeated Retry-After
    // leaves its last value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == "retry-after")
            result.retryAfter = lines[i].mid(colon + 1).trimmed();
    }
    // Set for every status, 101 included, so a filled error alone does not mean a refusal.
    result.error = QStringLiteral("HTTP %1 to the upgrade").arg(code);
    finish();
}

void TUpgradeProbe::finish() {
    if (done)
        return;
    // Must be set before abort(), which can emit disconnected at once and would otherwise enter
    // finish() again.
    done = true;
    deadline->stop();
    // Whatever the answer, this line is not the order socket.
    socket->abort();
    emit finished();
}
