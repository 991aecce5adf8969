/*
 * Runs the local HTTPS and WebSocket service behind four listeners: web, order, update and report.
 * Each accepted socket becomes an HttpConnection tagged with its listener's role, and handle
 * routes the finished request by that role and, for orders, by path. Ordinary requests yield a
 * response that is recorded and then answered, while a WebSocket upgrade is checked in steps and,
 * if admitted, moves the socket to a WsConnection. Those open sockets are what the order stream
 * pushes its events to and counts before it makes a new order.
 */
#include "Service.h"

#include "HttpConnection.h"
#include "WsConnection.h"

#include <QCoreApplication>
#include <QSslServer>
#include <QTcpServer>
#include <QUrl>

Service::Service(QObject* parent)
    : QObject(parent), stream(
                           &fixtures,
                           [this](const QString& shop, const QByteArray& message) {
                               // A separate list, so a socket that ends during a send and leaves
                               // the sockets member cannot upset the loop.
                               const QList<WsConnection*> list = socketsOf(shop);
                               for (WsConnection* s : list)
                                   s->sendText(message);
                               return int(list.size());
                           },
                           [this](const QString& shop) { return int(socketsOf(shop).size()); }) {}

bool Service::start(const QString& dir, const QString& fixtureDir, const Ports& wanted,
                    QString* error) {
    sinceStart.start();
    // The first failure stops the chain, so error keeps its message. The certificates must exist
    // before listen asks for their configuration.
    if (!certs.make(dir, error) || !signer.make(error) || !fixtures.load(fixtureDir, error))
        return false;
    // Each listener is opened only if the one before it succeeded; a null runs down the chain, so
    // testing the last pointer covers all four.
    QTcpServer* w = listen(QStringLiteral("web"), true, wanted.web, error);
    QTcpServer* o = w ? listen(QStringLiteral("order"), true, wanted.order, error) : nullptr;
    QTcpServer* u = o ? listen(QStringLiteral("update"), true, wanted.update, error) : nullptr;
    QTcpServer* r = u ? listen(QStringLiteral("report"), true, wanted.report, error) : nullptr;
    if (!r)
        return false;
    // Read back from the servers because a wanted port of 0 lets the system pick a free one.
    bound = Ports{w->serverPort(), o->serverPort(), u->serverPort(), r->serverPort()};
    return true;
}

QTcpServer* Service::listen(const QString& role, bool tls, quint16 port, QString* error) {
    QTcpServer* server = nullptr;
    if (tls) {
        auto* ssl = new QSslServer(this);
        ssl->setSslConfiguration(certs.serverConfiguration(CertFactory::Normal));
        tlsServers << ssl;
        server = ssl;
    } else {
        server = new QTcpServer(this);
    }
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server, role] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (server->hasPendingConnections()) {
            QTcpSocket* s = server->nextPendingConnection();
            auto* c = new HttpConnection(s, role, this);
            // Copied at accept time: a later change of the setting reaches new connections, not
            // those already open.
            c->setKeepAlive(keepAlive);
            // Connections delete themselves when they end; their emptied entries are cleared here
            // so the list does not grow with each client.
            httpConnections.removeAll(nullptr);
            httpConnections << c;
            connect(c, &HttpConnection::requestReady, this, &Service::handle);
        }
    });
    // Bound to the loopback address, so other machines cannot connect.
    if (!server->listen(QHostAddress::LocalHost, port)) {
        *error = role + QStringLiteral(": ") + server->errorString();
        return nullptr;
    }
    return server;
}

void Service::handle(HttpConnection* c) {
    const HttpRequest& r = c->request();
    const QString role = c->role();
    // Reports and sockets leave early because they need the connection itself, not just a response
    // to send.
    if (role == QLatin1String("report")) {
        report(c);
        return;
    }
    if (role == QLatin1String("order") && r.path.startsWith(QLatin1String("/ws/"))) {
        socket(c);
        return;
    }
    QString op;
    QJsonObject args;
    HttpResponse response;
    if (role == QLatin1String("web")) {
        response = web(r, &op);
    } else if (role == QLatin1String("order")) {
        if (r.path == QLatin1String("/gql")) {
            response = gql(r, &op, &args);
        } else {
            response.status = 404;
            response.body = "{\"message\":\"not found\"}";
        }
    } else {
        response = update(r, QString::fromLatin1(r.header("host")), &op);
    }
    // Recording comes first because r refers to the request inside the connection, and a kept-open
    // answer resets that request as soon as it is written.
    record(r, role, op, args);
    answer(c, op, response);
}

// The checks run in a fixed order: forced hang-up, forced refusal, form and access code, then
// admission. Each outcome is recorded before the connection is answered, closed or handed over,
// and a refusal carries its status in the recorded args.
void Service::socket(HttpConnection* c) {
    const HttpRequest& r = c->request();
    // /ws/shop/<id>/<code>/
    const QStringList parts = r.path.split(QLatin1Char('/'));
    // "/ws/shop/12/ab/" splits into six parts, the first and last empty. Without the final slash
    // there are five, and the path is not accepted as a socket address.
    const bool shaped = parts.size() == 6 && parts[1] == QLatin1String("ws") &&
                        parts[2] == QLatin1String("shop") && parts[5].isEmpty();
    // Decoded only after the split, so an escaped slash within an id or code does not count as a
    // separator.
    const QString id = shaped ? QUrl::fromPercentEncoding(parts[3].toUtf8()) : QString();
    const QString code = shaped ? QUrl::fromPercentEncoding(parts[4].toUtf8()) : QString();
    const QByteArray key = r.header("sec-websocket-key");
    const bool upgrade =
        r.method == "GET" && r.header("upgrade").toLower() == "websocket" && !key.isEmpty();

    QJsonObject args{{QStringLiteral("shopId"), id}};
    if (hangUpSockets) {
        args.insert(QStringLiteral("hungUp"), true);
        record(r, c->role(), QStringLiteral("socket"), args);
        c->hangUp();
        return;
    }
    HttpResponse refused;
    refused.contentType = "text/plain";
    refused.body = "refused\n";
    // Zero switches the forced refusal off. A request that is no proper upgrade passes by and gets
    // its 400 below.
    if (upgrade && refuseStatus != 0) {
        refused.status = refuseStatus;
        if (!refuseRetryAfter.isEmpty())
            refused.headers.append({"Retry-After", refuseRetryAfter});
        args.insert(QStringLiteral("refused"), refused.status);
        record(r, c->role(), QStringLiteral("socket"), args);
        c->respond(refused);
        return;
    }
    // A request that is no upgrade gets 400 without its code being looked up; a proper upgrade
    // with a wrong id or code gets 403.
    if (!upgrade || !fixtures.authorised(id, code)) {
        refused.status = upgrade ? 403 : 400;
        args.insert(QStringLiteral("refused"), refused.status);
        record(r, c->role(), QStringLiteral("socket"), args);
        c->respond(refused);
        return;
    }
    // Beyond the admission limit: told when its place in the queue comes. After the refusals, so
    // that a shop refused stays refused however busy the service is.
    if (const int later = admission.Ask(id, sinceStart.elapsed()); later > 0) {
        refused.status = 503;
        refused.headers.append({"Retry-After", QByteArray::number(later)});
        args.insert(QStringLiteral("refused"), 503);
        args.insert(QStringLiteral("retryAfter"), later);
        record(r, c->role(), QStringLiteral("socket"), args);
        c->respond(refused);
        return;
    }
    record(r, c->role(), QStringLiteral("socket"), args);
    // The client may have sent its first frames right behind the upgrade request. They have
    // already been read from the socket, so the WsConnection must be given them.
    const QByteArray rest = r.rest;
    QTcpSocket* s = c->takeSocket();
    // Written straight to the socket, since the head built by HttpConnection would add a
    // Content-Length and its own Connection header.
    s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: " +
             WsConnection::acceptKey(key) + "\r\n\r\n");
    auto* ws = new WsConnection(s, id, rest, this);
    ws->setAnswerPings(answerPings);
    sockets << ws;
    // Counts acceptances, so a shop that reconnects twice stands at 3; the ended handler below
    // does not lower it.
    acceptedSockets[id] += 1;
    connect(ws, &WsConnection::ended, this, [this](WsConnection* w) { sockets.removeAll(w); });
    connect(ws, &WsConnection::closeReceived, this, [this](int code) { clientCloseCodes << code; });
}

// The id "*" selects the sockets of all shops. Entries whose socket object is gone or no longer
// open are passed over.
QList<WsConnection*> Service::socketsOf(const QString& shopId) const {
    QList<WsConnection*> out;
    for (const QPointer<WsConnection>& w : sockets)
        if (w && w->isOpen() && (shopId == QLatin1String("*") || w->shopId() == shopId))
            out << w;
    return out;
}

// The path is masked only when op is exactly "socket", so callers recording a socket request must
// pass that word.
void Service::record(const HttpRequest& r, const QString& role, const QString& op,
                     const QJsonObject& args) {
    // Access codes stay out of the records, which tests may show.
    QUrlQuery query = r.query;
    for (const QString& name : {QStringLiteral("auth_code"), QStringLiteral("auth_code_sub")})
        if (query.hasQueryItem(name)) {
            // Removes every occurrence, so a repeated parameter leaves one masked entry, now at
            // the end of the query.
            query.removeAllQueryItems(name);
            query.addQueryItem(name, QStringLiteral("****"));
        }
    QString path = r.path;
    if (op == QLatin1String("socket")) {
        QStringList parts = path.split(QLatin1Char('/'));
        if (parts.size() > 4)
            parts[4] = QStringLiteral("****");
        path = parts.join(QLatin1Char('/'));
    }
    // Decoding follows the masking: an escaped slash decoded earlier would shift the parts and
    // leave some of the code visible.
    path = QUrl::fromPercentEncoding(path.toUtf8());
    requests.append(QJsonObject{
        {QStringLiteral("role"), role},
        {QStringLiteral("method"), QString::fromLatin1(r.method)},
        {QStringLiteral("path"), path},
        {QStringLiteral("query"), query.toString(QUrl::FullyDecoded)},
        {QStringLiteral("contentType"), QString::fromLatin1(r.header("content-type"))},
        {QStringLiteral("transferEncoding"), QString::fromLatin1(r.header("transfer-encoding"))},
        {QStringLiteral("body"), QString::fromUtf8(r.body)},
        {QStringLiteral("op"), op},
        {QStringLiteral("args"), args},
    });
}
