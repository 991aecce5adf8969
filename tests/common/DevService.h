#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <memory>

class PeerProcess;
class QProcessEnvironment;
class QTcpSocket;

// The development ordering service (tools/devservice) for one test: started on free loopback
// ports with a certificate folder of its own, controlled over its admin port, stopped by the
// destructor (it also stops by itself when the test process ends, as it reads our pipe).
//
//   DevService service;
//   ASSERT_TRUE(service.start()) << service.lastError().toStdString();
//   service.exportEnvironment();              // BRIVANTA_* of this process point at it
//   service.setFault(DevService::Status, 500); // every HTTPS answer is a 500 until clearFaults()
//   service.push("shop-1001", R"({"token":"…","status":"ORDER"})");
//
// Fixtures (tools/devservice/fixtures): shop "shop-1001" with access code "fake-auth-1001"
// (owner phone 010-1234-5678, SMS code 1234; sub-account "sub-2001"/"fake-sub-2001", phone
// 010-2222-3333, SMS code 5678), "shop-1002" (useStop true), "shop-nullname" (name "null"), and
// orders of shop-1001: token "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5" (no 7, ORDER, DELIVERY),
// "tok-takeout-0002" (PAY, TAKEOUT, coupon), "tok-shop-0003" (WORKING, SHOP, no items),
// "tok-member-null" (CANCEL, member null).
class DevService {
public:
    // Ways of answering badly. Slow: arg ms. Status: arg the HTTP status. Padded: arg bytes of
    // padding added to the real answer. Nested: arg levels of nested arrays as "data".
    // Errors: a GraphQL "errors" answer. Broken: text that is no JSON. Truncated: the first
    // half of the real answer. Cut: the connection closes half-way through the body. HangUp:
    // the connection closes without an answer. Drip: one byte of the answer every arg ms.
    // Rate: the answer at arg bytes a second.
    enum Fault { Slow, Status, Errors, Broken, Truncated, Cut, HangUp, Padded, Nested, Drip, Rate };
    enum Certificate { NormalCertificate, OtherHostCertificate, UntrustedCertificate };

    DevService();
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    // Starts the program of the build and waits until it listens (false with lastError()).
    bool start();
    // Ends the service (end of its input); true when it stopped by itself with status 0.
    bool stop();
    bool isRunning() const;
    QString lastError() const { return error; }

    // "127.0.0.1:port" of each host; the PEM file of the service's CA.
    QString webHost() const { return web; }
    QString orderHost() const { return order; }
    QString updateHost() const { return update; }
    QString reportHost() const { return report; }
    QString caFile() const { return ca; }
    // Base64 of the update host's Ed25519 public key (BRIVANTA_UPDATE_PUBKEY).
    QString updateKey() const { return key; }

    // Sets BRIVANTA_WEB_HOST, _ORDER_HOST, _UPDATE_HOST, _REPORT_HOST, _EXTRA_CA and
    // _UPDATE_PUBKEY of this process to the service; clearEnvironment() unsets them all.
    void exportEnvironment() const;
    // The same four hosts and the CA, for a program the test starts.
    void addTo(QProcessEnvironment& env) const;
    static void clearEnvironment();

    // Answers matching `on` badly: empty for every HTTPS answer, an operation ("shop", "useStop",
    // "count", "order", "orderList", "sms", "sms-send", "sms-check", "version", "download",
    // "store", "report"), or a whole host as "host:web", "host:order", "host:update" or
    // "host:report". times > 0 limits the rule to that many answers. The first matching rule
    // applies.
    bool setFault(Fault fault, int arg = 0, const QString& on = QString(), int times = 0);
    // The next matching answers carry body instead (status 200).
    bool answerWith(const QByteArray& body, const QString& on = QString(), int times = 0);
    bool clearFaults();
    // Declares a charset in every Content-Type ("" declares none, the default).
    bool setCharset(const QString& charset);
    // The certificate of the web, order and update hosts for new connections.
    bool setCertificate(Certificate certificate);

    // The order socket; a message is one line of text. shopId "*" means every shop. Results are the
    // number of sockets reached, or -1 when the command failed.
    int push(const QString& shopId, const QByteArray& message);
    int pushBinary(const QString& shopId, const QByteArray& message);
    int pushSplit(const QString& shopId, const QByteArray& message, int parts);
    // One text message of that many bytes, in fragments.
    int pushBig(const QString& shopId, qint64 bytes);
    // Close codes the clients sent since the last clearRecords().
    QList<int> clientCloseCodes();
    int openSockets(const QString& shopId = QStringLiteral("*"));
    // Socket connections accepted since the start.
    int acceptedSockets(const QString& shopId = QStringLiteral("*"));
    // Drops open sockets without a close frame, or closes them with one.
    int dropSockets(const QString& shopId = QStringLiteral("*"));
    int closeSockets(const QString& shopId = QStringLiteral("*"), int code = 1001);
    // Refuses (HTTP 403) new socket connections while on.
    bool refuseSockets(bool on);
    // Refuses new socket upgrades with this status (400-599), with a Retry-After when given;
    // refuseSockets(false) ends it.
    bool refuseSocketsWith(int status, const QString& retryAfter = QString());
    // The Retry-After of HTTPS answers that a Status fault makes 429 or 503 ("" for none).
    bool setRetryAfter(const QString& value);
    // At most perSecond new sockets a second, the others answered 503 with Retry-After (0: off).
    bool admit(int perSecond);
    // Hangs up on new socket connections without an answer while on, as a host that is down.
    bool hangUpSockets(bool on);
    // Off: the sockets leave pings unanswered.
    bool answerPings(bool on);

    // Service state.
    bool setVersion(const QString& program, const QString& version);
    bool setExecOption(const QString& program, const QString& option);
    // Publishes that file as the installer.
    bool setInstaller(const QString& path);
    bool setOrderStatus(const QString& token, const QString& status);
    // count copies of an order, tokens prefix1 … prefixN, numbers 1 … N.
    bool copyOrders(const QString& token, const QString& prefix, int count);
    // A new order like the template (status ORDER, next number) paid minutesAgo ago.
    bool newOrder(const QString& token, const QString& templateToken, int minutesAgo = 0,
                  const QString& orderType = QString());

    // List answers in pages of that many orders (0: the whole list).
    bool setPageSize(int orders);

    // What the service received: one object per request (role, method, path, query with the
    // access code masked, contentType, transferEncoding, body, op, args of the GraphQL field),
    // and one per report post ({contentType, fields: [[name, value], …]} in sent order).
    QJsonArray requests();
    QJsonArray reports();
    bool clearRecords();

    // One raw control line; true when the service answered "ok", with the rest of its answer
    // in answer. On failure lastError() tells why.
    bool command(const QString& line, QString* answer = nullptr);

private:
    int count(const QString& line, int word = 0);
    bool ok(const QString& line) { return command(line); }

    std::unique_ptr<PeerProcess> process;
    std::unique_ptr<QTcpSocket> admin;
    QString web, order, update, report, adminHost, ca, key, error;
    QString folder;
};
