// The development ordering service itself, as the other tests and the demo use it: the order
// socket, sign-in, reports, the update host, and starting and stopping.
#include "ApiTest.h"

#include "HttpRequestParser.h"
#include "api/HttpsPost.h"
#include "api/Urls.h"
#include "api/fun.h"
#include "common/TestUtil.h"
#include "platform/TlsConfig.h"
#include "support/ErrorManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QWebSocket>

namespace {
// A client of the order socket that remembers what it received.
struct SocketClient {
    QWebSocket ws;
    QStringList texts;
    QList<QByteArray> binaries;
    int textFrames = 0;
    int pongs = 0;
    // Set when the connection goes away; it also ends the wait in open() when no connection comes
    // about.
    bool ended = false;

    // The TLS settings have to be in place before open() starts the handshake. The handlers hold a
    // pointer to this object, so a client has to stay where it was made.
    SocketClient() {
        ws.setSslConfiguration(TlsConfig::ServiceConfiguration());
        QObject::connect(&ws, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { texts << t; });
        QObject::connect(&ws, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& b) { binaries << b; });
        QObject::connect(&ws, &QWebSocket::textFrameReceived,
                         [this](const QString&, bool) { ++textFrames; });
        QObject::connect(&ws, &QWebSocket::pong, [this] { ++pongs; });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] { ended = true; });
    }
    // QWebSocket::open only starts connecting, so the wait lets either outcome arrive. The result
    // is taken from the socket's state, since the wait also ends when the connection was refused.
    bool open(const QString& shopId, const QString& code) {
        ws.open(QUrl(ShopSocketUrl(shopId, code)));
        TestUtil::waitFor(
            [this] { return ws.state() == QAbstractSocket::ConnectedState || ended; });
        return ws.state() == QAbstractSocket::ConnectedState;
    }
};

// Returns the body whatever the HTTP status, so the caller checks status itself. It becomes 0 when
// no HTTP answer came, as the attribute is then unset.
QByteArray get(const QString& url, int* status) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(TlsConfig::ServiceConfiguration());
    // The manager is the reply's parent. Declared after it, the reply is destroyed first and
    // leaves its parent, so it is not deleted twice.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    TestUtil::waitFor([&] { return reply->isFinished(); });
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}
} // namespace

using DevServiceTest = ApiTest;

TEST_F(DevServiceTest, OrderSocketDeliversPushedEvents) {
    SocketClient client;
    ASSERT_TRUE(client.open("shop-1001", "fake-auth-1001"));
    // The client can be connected before the service has counted its socket, so the test waits for
    // the service's side before it relies on the numbers that push returns.
    ASSERT_TRUE(TestUtil::waitFor([] { return service->openSockets("shop-1001") == 1; }));
    EXPECT_EQ(service->push("shop-1002", "{}"), 0);

    const QByteArray event =
        R"({"token":"t-1","status":"ORDER","type":"new","order_type":"DELIVERY"})";
    EXPECT_EQ(service->push("shop-1001", event), 1);
    EXPECT_EQ(service->pushSplit("*", R"({"token":"한글 토큰"})", 3), 1);
    EXPECT_EQ(service->pushBinary("shop-1001", "{\"b\":1}"), 1);
    // Messages on one socket arrive in order, so once the binary message, pushed last, is there,
    // both texts are too. The pong shows that the service answers pings.
    client.ws.ping("x");
    ASSERT_TRUE(
        TestUtil::waitFor([&] { return client.binaries.size() == 1 && client.pongs == 1; }));
    EXPECT_EQ(client.texts, QStringList({event, R"({"token":"한글 토큰"})"}));
    // One frame for the first event and three for the split one make 4; the binary message has a
    // signal of its own and is not counted.
    EXPECT_EQ(client.textFrames, 4);

    EXPECT_EQ(service->closeSockets("shop-1001", 1001), 1);
    ASSERT_TRUE(TestUtil::waitFor([&] { return client.ended; }));
    EXPECT_EQ(client.ws.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
}

TEST_F(DevServiceTest, SocketsRefusedOrDropped) {
    {
        SocketClient wrong;
        EXPECT_FALSE(wrong.open("shop-1001", "fake-wrong"));
        SocketClient unknown;
        EXPECT_FALSE(unknown.open("shop-9999", "fake-auth-1001"));
    }
    ASSERT_TRUE(service->refuseSockets(true));
    SocketClient refused;
    EXPECT_FALSE(refused.open("shop-1001", "fake-auth-1001"));
    ASSERT_TRUE(service->refuseSockets(false));

    // Taken after the refused attempts, so that the difference of 1 below comes from the one good
    // connection.
    const int before = service->acceptedSockets("shop-1001");
    SocketClient client;
    ASSERT_TRUE(client.open("shop-1001", "fake-auth-1001"));
    EXPECT_EQ(service->acceptedSockets("shop-1001"), before + 1);
    ASSERT_TRUE(TestUtil::waitFor([] { return service->openSockets() == 1; }));
    EXPECT_EQ(service->dropSockets("*"), 1);
    ASSERT_TRUE(TestUtil::waitFor([&] { return client.ended; }));
    EXPECT_EQ(service->openSockets(), 0);

    // The recorded socket path never shows the code.
    for (const QJsonObject& r : requests("socket"))
        EXPECT_TRUE(r["path"].toString().endsWith("/****/")) << r["path"].toString().toStdString();
}

TEST_F(DevServiceTest, SignInAnswers) {
    struct Case {
        QString url;
        QByteArray body;
        QStringList members; // members of the answer, sorted
        bool result;
    };
    // The same phone number is accepted at the first address and refused at the sub-account's,
    // where the answer is still well formed. The code 0000 gets no id; the right code adds id and
    // auth_code, and the sub-account's sign-in adds a second pair.
    const Case cases[] = {
        {GetSmsSendUrl(), R"({"phone":"010-1234-5678"})", {"msg", "result"}, true},
        {GetSmsSendSubUrl(), R"({"phone":"010-1234-5678"})", {"msg", "result"}, false},
        {GetSmsCheckUrl(),
         R"({"phone":"010-1234-5678","auth":"0000","from":"orderpos"})",
         {"msg", "result"},
         false},
        {GetSmsCheckUrl(),
         R"({"phone":"010-1234-5678","auth":"1234","from":"orderpos"})",
         {"auth_code", "id", "msg", "result"},
         true},
        {GetSmsCheckSubUrl(),
         R"({"phone":"010-2222-3333","auth":"5678","from":"orderpos"})",
         {"auth_code", "auth_code_sub", "id", "id_sub", "msg", "result"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + " " + c.body.toStdString());
        const QJsonObject answer =
            QJsonDocument::fromJson(HTTPS_POST(c.url, QString::fromUtf8(c.body)).toUtf8()).object();
        // QJsonObject gives its keys sorted, hence the sorted lists in the cases. The lists must
        // match whole, so an id or a code in a refusal fails the test.
        EXPECT_EQ(answer.keys(), c.members);
        EXPECT_EQ(answer["result"].toBool(), c.result);
        if (c.members.contains("id")) {
            EXPECT_EQ(answer["id"].toString(), "shop-1001");
        }
    }
}

TEST_F(DevServiceTest, ReportsAreRecordedFieldByField) {
    TErrorManager::Send("첫 줄\r\n둘째 줄\r\n");
    const QJsonArray reports = service->reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0]["contentType"].toString(), "application/x-www-form-urlencoded");
    const QJsonArray fields = reports[0]["fields"].toArray();
    QStringList names;
    for (const QJsonValue& f : fields)
        names << f[0].toString();
    EXPECT_EQ(names, QStringList({"package", "version", "device", "env", "log"}));
    EXPECT_EQ(fields[0][1].toString(), "BrivantaOrder");
    EXPECT_EQ(fields[4][1].toString(), "첫 줄\r\n둘째 줄");
    // The error log gets this heading and the two lines of the text, three lines in all. The later
    // checks for 3 rest on that number.
    EXPECT_EQ(errorLog().value(0), "[SendError]");

    // A report host that answers with an error: the post arrives, the error log stays as it was.
    ASSERT_TRUE(service->setFault(DevService::Status, 500, "report"));
    TErrorManager::Send("again");
    EXPECT_EQ(service->reports().size(), 2);
    EXPECT_EQ(errorLog().size(), 3);

    // A report host whose certificate is not the report host's gets nothing.
    ASSERT_TRUE(service->clearFaults());
    // The service is shared by the tests of this program, and a failed ASSERT leaves the function
    // at once; the guard puts the normal certificate back on that path too.
    const auto normal = qScopeGuard([] { service->setCertificate(DevService::NormalCertificate); });
    for (DevService::Certificate wrong :
         {DevService::OtherHostCertificate, DevService::UntrustedCertificate}) {
        // TLS checks the certificate before a request is sent, so a client that refuses it leaves
        // the count at 2. Both kinds are tried because host name and trust are separate checks.
        ASSERT_TRUE(service->setCertificate(wrong));
        TErrorManager::Send("not for a stranger");
        EXPECT_EQ(service->reports().size(), 2);
    }
    EXPECT_EQ(errorLog().size(), 3);
}

TEST_F(DevServiceTest, VersionAnswerAndInstaller) {
    ASSERT_TRUE(service->setVersion("BrivantaOrder", "1.2.3.4"));
    int status = 0;
    const QString answer = QString::fromUtf8(
        get("https://" + service->updateHost() + "/ver.html?name=BrivantaOrder", &status));
    EXPECT_EQ(status, 200);
    QMap<QString, QString> keys;
    // Only the first equals sign parts name from value, so a value may hold more of them: A=b=c
    // gives the key A and the value b=c.
    for (const QString& line : answer.split("\r\n", Qt::SkipEmptyParts))
        keys.insert(line.section('=', 0, 0), line.section('=', 1));
    EXPECT_EQ(keys["Version"], "1.2.3.4");
    EXPECT_EQ(keys["ExecOption"], "--silent");
    EXPECT_EQ(keys["Download"],
              "https://" + service->updateHost() + "/download/BrivantaOrderSetup");

    // The address comes from the version answer itself, so the file is checked against what was
    // announced: its MD5 in lower-case hex and its size in decimal digits.
    const QByteArray installer = get(keys["Download"], &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex(), keys["Hash"]);
    EXPECT_EQ(QString::number(installer.size()), keys["FileSize"]);

    get("https://" + service->updateHost() + "/ver.html?name=Unknown", &status);
    EXPECT_EQ(status, 404);
}

TEST_F(DevServiceTest, StartsWithOneCommandAndStopsOnSigterm) {
    QProcess p;
    p.start(TestUtil::binary("tools/devservice/devservice"), {});
    ASSERT_TRUE(p.waitForStarted());
    QStringList lines;
    // The lines printed before the ready line are kept for the checks below. canReadLine leaves a
    // half-received line in the buffer until its end arrives.
    ASSERT_TRUE(TestUtil::waitFor([&] {
        while (p.canReadLine())
            lines << QString::fromUtf8(p.readLine()).trimmed();
        return lines.contains("devservice ready");
    }));
    const QString ca = lines.filter("devservice ca ").value(0).mid(14);
    EXPECT_TRUE(QFile::exists(ca));
    EXPECT_EQ(lines
                  .filter(QRegularExpression("^devservice (web|order|update|report|admin) "
                                             "127\\.0\\.0\\.1:[0-9]+$"))
                  .size(),
              5);
    // On Unix terminate sends SIGTERM. A process killed by the signal would report a crash exit,
    // so NormalExit with code 0 shows that the service handles it and ends by itself.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(ca)) << "its temporary folder is removed";

    DevService second;
    ASSERT_TRUE(second.start()) << second.lastError().toStdString();
    EXPECT_NE(second.orderHost(), service->orderHost());
    EXPECT_TRUE(second.stop()) << "end of input stops it with status 0";
}

TEST_F(DevServiceTest, OrderStreamAnnouncesOrdersThatCanBeFetchedAndMovesThemOn) {
    struct Case {
        const char* line;
        bool ok;
    };
    // Refused are an unknown shop, a second number smaller than the first, the number 0.01, text
    // that is no number and an unknown word. Switching off is accepted although no stream was
    // started here.
    const Case cases[] = {{"stream on shop-9999", false},      {"stream on shop-1002 2 1", false},
                          {"stream on shop-1002 0.01", false}, {"stream on shop-1002 x", false},
                          {"stream sideways", false},          {"stream off", true}};
    for (const Case& c : cases)
        EXPECT_EQ(service->command(c.line), c.ok) << c.line;

    // Another shop than the one the other tests count orders of.
    const TShop other = shop("shop-1002", "fake-auth-1002");
    SocketClient client;
    ASSERT_TRUE(client.open(other.ShopId, other.AuthCode));
    ASSERT_TRUE(service->command("stream on shop-1002 0.1 0.2"));
    QString answer;
    ASSERT_TRUE(service->command("stream", &answer));
    EXPECT_EQ(answer, "on shop-1002");
    // Parses all texts received so far at each call, so the wait below sees new ones. The caller
    // gets a list of its own, which stays the same while more messages arrive.
    const auto events = [&] {
        QList<QJsonObject> list;
        for (const QString& t : std::as_const(client.texts))
            list << QJsonDocument::fromJson(t.toUtf8()).object();
        return list;
    };
    ASSERT_TRUE(TestUtil::waitFor([&] {
        for (const QJsonObject& e : events())
            if (e["status"] == "COMPLETE")
                return true;
        return false;
    }));
    ASSERT_TRUE(service->command("stream off"));

    QStringList types, announced, moved;
    for (const QJsonObject& e : events()) {
        const QString token = e["token"].toString();
        if (e["status"] == "ORDER") {
            types << e["order_type"].toString();
            announced << token;
            const TOrderInfo order = GetOrderInfo(token, other);
            EXPECT_EQ(order.errMsg, "") << token.toStdString();
            EXPECT_EQ(order.orderType, e["order_type"].toString());
            EXPECT_FALSE(order.item.isEmpty());
        } else {
            // Only orders announced before move on, each once per status.
            EXPECT_TRUE(announced.contains(token)) << token.toStdString();
            // Status and token together form the key, so one order may pass through WORKING and
            // COMPLETE but may not get either of them twice.
            EXPECT_FALSE(moved.contains(e["status"].toString() + token));
            moved << e["status"].toString() + token;
        }
    }
    // Stops the test when fewer than 4 orders were announced. announced is as long as types, so
    // announced[0] below exists.
    ASSERT_GE(types.size(), 4);
    EXPECT_EQ(types.mid(0, 4), QStringList({"DELIVERY", "TAKEOUT", "SHOP", "DELIVERY"}));
    EXPECT_TRUE(moved.contains("WORKING" + announced[0]));
    EXPECT_EQ(GetOrderInfo(announced[0], other).orderStatus, "COMPLETE");
}

// The service's request reader alone, on what clients may send.
TEST(DevServiceRequestReader, ReadsOrRefusesWhatArrived) {
    using HttpRequestParser::Result;
    const QByteArray chunked = "POST /graphql HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // In the first case the body stops after 3 bytes and GET belongs to the next request. The
    // chunks of 3 and 1 bytes give abcd, with the extension x=1 skipped. 16777217 is 16 MiB plus
    // one byte, and 1000001 is the same number in hexadecimal. 7fffffffffffffff is the largest
    // signed 64-bit value: added to the one byte already read it would overflow, so the limit must
    // not depend on that sum.
    const struct {
        const char* what;
        QByteArray bytes;
        Result result;
        int status;      // of a refusal
        QByteArray body; // of a whole request
    } cases[] = {
        {"body of its length", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET",
         Result::Complete, 0, "abc"},
        {"chunks", chunked + "3\r\nabc\r\n1;x=1\r\nd\r\n0\r\n\r\n", Result::Complete, 0, "abcd"},
        {"body still coming",
         "POST /a HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc",
         Result::Incomplete,
         0,
         {}},
        {"no request line", "GET /a\r\n\r\n", Result::Failed, 400, {}},
        {"length over the limit",
         "POST /a HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n",
         Result::Failed,
         413,
         {}},
        {"chunk over the limit", chunked + "1000001\r\n", Result::Failed, 413, {}},
        {"chunk size at the type's limit after a chunk",
         chunked + "1\r\na\r\n7fffffffffffffff\r\n",
         Result::Failed,
         413,
         {}},
        {"chunk size not hexadecimal", chunked + "zz\r\n", Result::Failed, 400, {}},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that no status or body of the case before can satisfy a check.
        HttpRequest req;
        qsizetype bodyStart = 0;
        HttpRequestParser::Refusal refusal;
        Result r = HttpRequestParser::ParseHead(c.bytes, req, &bodyStart, &refusal);
        // The body is read only behind a complete head, which sets bodyStart. A refusal from
        // either step ends up in the same refusal object.
        if (r == Result::Complete)
            r = HttpRequestParser::ParseBody(c.bytes, bodyStart, req, &refusal);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(refusal.status, c.status) << c.what;
        if (r == Result::Complete) {
            EXPECT_EQ(req.body, c.body) << c.what;
        }
    }
}
