#pragma once

#include "AdmissionGate.h"
#include "CertFactory.h"
#include "Fixtures.h"
#include "HttpMessage.h"
#include "OrderStream.h"
#include "UpdateSigner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class HttpConnection;
class QTcpServer;
class WsConnection;

// The development ordering service: the web host (sign-in, store pages), the order host
// (GraphQL and the order socket), the update host and the exception-report endpoint, all over
// HTTPS with certificates of its own, and the control commands of tests and scripts.
class Service : public QObject {
    Q_OBJECT
public:
    struct Ports {
        quint16 web = 0, order = 0, update = 0, report = 0;
    };

    explicit Service(QObject* parent = nullptr);

    // Makes the certificates in dir, loads the fixtures and listens on 127.0.0.1.
    bool start(const QString& dir, const QString& fixtureDir, const Ports& wanted, QString* error);
    Ports ports() const { return bound; }
    QString caFile() const { return certs.caFile(); }
    QByteArray updateKey() const { return signer.publicKeyBase64(); }
    // The demo's order stream (the "stream" command); its announcements go to the output.
    OrderStream* orderStream() { return &stream; }

    // One control command; the answer is one line beginning "ok" or "err". "quit" ends the
    // event loop after answering.
    QString command(const QString& line);

private:
    // One rule of answering badly; the first rule whose scope matches a request applies.
    struct Fault {
        QString on;
        int remaining = -1;
        QString mode;
        QByteArray arg;
    };

    QTcpServer* listen(const QString& role, bool tls, quint16 port, QString* error);
    void handle(HttpConnection* c);
    HttpResponse web(const HttpRequest& r, QString* op);
    HttpResponse gql(const HttpRequest& r, QString* op, QJsonObject* args);
    HttpResponse update(const HttpRequest& r, const QString& host, QString* op);
    void report(HttpConnection* c);
    void socket(HttpConnection* c);
    void answer(HttpConnection* c, const QString& op, HttpResponse response);
    bool takeFault(const QString& role, const QString& op, Fault* out);
    void record(const HttpRequest& r, const QString& role, const QString& op,
                const QJsonObject& args);
    QList<WsConnection*> socketsOf(const QString& shopId) const;

    QString faultCommand(const QStringList& words);
    QString pushCommand(const QStringList& words, const QString& line);
    QString streamCommand(const QStringList& words);
    QString releaseCommand(const QStringList& words, const QString& value);

    Fixtures fixtures;
    OrderStream stream;
    CertFactory certs;
    UpdateSigner signer;
    Ports bound;
    QList<QTcpServer*> tlsServers;
    QList<Fault> faults;
    QByteArray charset;
    // The status new socket connections are refused with (0: none), and its Retry-After.
    int refuseStatus = 0;
    QByteArray refuseRetryAfter;
    // The Retry-After of HTTPS answers made 429 or 503 by a fault rule (empty: none).
    QByteArray faultRetryAfter;
    // The order socket's admission limit (admit <n>/s), on the service's own clock.
    AdmissionGate admission;
    QElapsedTimer sinceStart;
    // The order socket's host hangs up on every connection, as one that is down or starting.
    bool hangUpSockets = false;
    bool answerPings = true;
    // New connections stay open after an answer for the client's next request, as real servers
    // do; off, every answer closes.
    bool keepAlive = true;
    // Orders per page of a list answer; 0 answers the whole list at once.
    int pageSize = 0;
    // Connections accepted so far (closed ones drop out by themselves).
    QList<QPointer<HttpConnection>> httpConnections;
    QJsonArray requests;
    QJsonArray reports;
    QList<QPointer<WsConnection>> sockets;
    QMap<QString, int> acceptedSockets;
    // Close codes the clients sent, in arrival order (cleared with the records).
    QList<int> clientCloseCodes;
};
