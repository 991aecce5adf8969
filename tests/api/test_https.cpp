// HTTPS_POST against the development service over real TLS: results, log lines, masking,
// certificate checks and answers that go wrong.
#include "ApiTest.h"

#include "api/HttpsPost.h"
#include "api/Urls.h"
#include "support/Errors.h"
#include "support/uDebugWin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <functional>

namespace {
// The tests send a small query through HTTPS_POST or a THttpsExchange and check the returned text
// against what the trace window, the error log and the service recorded. HTTPS_POST reports
// failure only as empty text, so tests that need the status, the error text or the retry delay
// build the exchange themselves and call Run. Faults and settings are armed on the service before
// the request they are meant for. Loops that look at log lines by position clear the trace first,
// because it otherwise still holds the lines of the case before.
const QString kCountBody = QStringLiteral(
    "{\"query\": \"{ shopOrderList(status: \\\"ORDER,PAY,WORKING\\\") { totalCount } }\" }");

// Called at each use because ShopGqlUrl takes the host from the environment. A constant at
// namespace level would be built before a fixture could set it.
QString gqlUrl() {
    return ShopGqlUrl(QStringLiteral("shop-1001"), QStringLiteral("fake-auth-1001"));
}
} // namespace

using HttpsPost = ApiTest;

TEST_F(HttpsPost, AnswerArrivesWithLogLinesAndTheCodeMasked) {
    const QString answer = HTTPS_POST(gqlUrl(), kCountBody);
    EXPECT_EQ(answer, "{\"data\":{\"shopOrderList\":{\"totalCount\":3}}}");

    const QString urlLine =
        "HTTPS_POST url : https://" + service->orderHost() + "/gql?id=shop-1001&auth_code=****";
    EXPECT_EQ(trace(), QStringList({urlLine, "HTTPS_POST respon : " + answer}));
    // A successful exchange leaves just its address line in the error log. The answer goes to the
    // trace window alone, while a failure puts both of its lines in both logs.
    EXPECT_EQ(errorLog(), QStringList{urlLine});

    // One POST with the JSON content type and the body as sent.
    const QList<QJsonObject> sent = requests("count");
    // Stops the test here, since sent[0] below needs a request to be there.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]["method"].toString(), "POST");
    EXPECT_EQ(sent[0]["contentType"].toString(), "application/json");
    // Compared as text, so parsing the body and writing it again, which would lose the space after
    // the colon, would show up here.
    EXPECT_EQ(sent[0]["body"].toString(), kCountBody);
}

TEST_F(HttpsPost, AccessCodesInAnAnswerAreMasked) {
    const QString answer = HTTPS_POST(
        GetSmsCheckSubUrl(), R"({"phone":"010-2222-3333","auth":"5678","from":"orderpos"})");
    const QJsonObject o = QJsonDocument::fromJson(answer.toUtf8()).object();
    // Masking touches the log only: the caller still gets the real codes.
    EXPECT_EQ(o["auth_code"].toString(), "fake-auth-1001");
    EXPECT_EQ(o["auth_code_sub"].toString(), "fake-sub-2001");

    const QString logged = trace().join('\n');
    EXPECT_FALSE(logged.contains("fake-auth-1001"));
    EXPECT_FALSE(logged.contains("fake-sub-2001"));
    EXPECT_TRUE(logged.contains(R"("auth_code":"****")"));
    EXPECT_TRUE(logged.contains(R"("auth_code_sub":"****")"));
    // The id next to the codes stays readable, so masking goes by member name and does not blank
    // the whole answer.
    EXPECT_TRUE(logged.contains(R"("id_sub":"sub-2001")"));
}

TEST_F(HttpsPost, UnreachableHostGivesEmptyTextAndTwoLinesInEachLog) {
    const QString url = "https://" + deadHost() + "/gql?id=shop-1001&auth_code=fake-auth-1001";
    // QString() equals any empty text, null or not, so this does not tell the two apart.
    EXPECT_EQ(HTTPS_POST(url, kCountBody), QString());
    const QStringList lines = trace();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("HTTPS_POST url : https://127.0.0.1:"));
    EXPECT_TRUE(lines[1].startsWith("HTTPS_POST err : "));
    EXPECT_EQ(errorLog(), lines);
    EXPECT_FALSE(lines.join('\n').contains("fake-auth-1001"));
}

TEST_F(HttpsPost, AnswersThatFailGiveEmptyText) {
    struct Case {
        const char* name;
        DevService::Fault fault;
        int arg;
        const char* errorPart;
    };
    // The errorPart is a prefix of the text after "HTTPS_POST err : ", and an empty one accepts
    // any reason. The last row asks for 41943040 bytes of padding and is refused, while the
    // 10485760 of TenMegabyteAnswerArrivesWhole get through, so the limit lies between the two.
    const Case cases[] = {
        {"status 500", DevService::Status, 500, "HTTP/1.1 500 Internal Server Error"},
        {"status 404", DevService::Status, 404, "HTTP/1.1 404"},
        {"cut off half-way", DevService::Cut, 0, ""},
        {"closed without answer", DevService::HangUp, 0, ""},
        {"answer over the limit", DevService::Padded, 40 * 1024 * 1024, "answer larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not limited to one answer: the client may resend after a connection closed early.
        ASSERT_TRUE(service->clearFaults() && service->setFault(c.fault, c.arg, "count"));
        // Without this the second case would find four lines, and lines[1] would be the error of
        // the first.
        TDebugWindow::Clear();
        EXPECT_EQ(HTTPS_POST(gqlUrl(), kCountBody), QString());
        const QStringList lines = trace();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].startsWith("HTTPS_POST err : " + QString(c.errorPart)))
            << lines[1].toStdString();
    }
}

// The status of the answer alone tells a refusal from a service to come back to; a 429 or 503
// says when with Retry-After.
TEST_F(HttpsPost, TheStatusTellsARefusalFromAnOutage) {
    // Each case is served with a Retry-After of 5, but only 429 and 503 turn it into 5 * 1000 =
    // 5000 ms. For a 500 or a 404 the header is ignored and the delay is -1.
    const struct {
        int status;
        bool unreachable;
        qint64 retryAfterMs;
    } cases[] = {
        {401, false, -1},  {403, false, -1}, {404, false, -1}, {408, true, -1},   {425, true, -1},
        {429, true, 5000}, {500, true, -1},  {502, true, -1},  {503, true, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Clearing the faults clears their Retry-After too.
        ASSERT_TRUE(service->clearFaults() && service->setRetryAfter("5") &&
                    service->setFault(DevService::Status, c.status));
        THttpsExchange exchange(gqlUrl(), kCountBody);
        EXPECT_EQ(exchange.Run(), QString());
        EXPECT_EQ(exchange.HttpStatus(), c.status);
        EXPECT_EQ(exchange.Unreachable(), c.unreachable);
        EXPECT_EQ(exchange.RetryAfterMs(), c.retryAfterMs);
    }
    // The fault is set again without a Retry-After. A 503 still counts as unreachable then, and
    // its delay is -1, not 0, because 0 would mean to come back at once.
    ASSERT_TRUE(service->clearFaults() && service->setFault(DevService::Status, 503));
    THttpsExchange without(gqlUrl(), kCountBody);
    without.Run();
    EXPECT_TRUE(without.Unreachable());
    EXPECT_EQ(without.RetryAfterMs(), -1);
}

TEST_F(HttpsPost, SuccessfulAnswersAreReturnedAsTheyAre) {
    struct Case {
        const char* name;
        QByteArray body;
        QString charset;
    };
    // The bodies are UTF-8 in every row, also in the one declared as euc-kr, so the test fails if
    // the client follows the declared charset. The HTML row shows that the exchange does not parse
    // what it returns.
    const Case cases[] = {
        {"empty object", "{}", ""},
        {"Korean, no charset", R"({"data":{"shop":{"name":"브리반타 치킨 강남점"}}})", ""},
        {"Korean, declared otherwise", R"({"msg":"인증번호가 발송되었습니다."})", "euc-kr"},
        {"not JSON at all", "<html>점검 중</html>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every case, empty text included, so that the euc-kr of one row does not carry
        // over to the next.
        ASSERT_TRUE(service->setCharset(c.charset));
        ASSERT_TRUE(service->answerWith(c.body, "count", 1));
        EXPECT_EQ(HTTPS_POST(gqlUrl(), kCountBody), QString::fromUtf8(c.body));
    }
}

TEST_F(HttpsPost, TenMegabyteAnswerArrivesWhole) {
    ASSERT_TRUE(service->setFault(DevService::Padded, 10 * 1024 * 1024, "count", 1));
    const QString answer = HTTPS_POST(gqlUrl(), kCountBody);
    EXPECT_GT(answer.size(), 10 * 1024 * 1024);
    // The prefix leaves out the last brace of the normal answer, because the padded one goes on
    // inside the outer object.
    EXPECT_TRUE(answer.startsWith("{\"data\":{\"shopOrderList\":{\"totalCount\":3}}"));
}

TEST_F(HttpsPost, CertificatesThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        DevService::Certificate certificate;
        bool withOurCa;
    };
    const Case cases[] = {
        {"certificate for another host", DevService::OtherHostCertificate, true},
        {"certificate from an unknown CA", DevService::UntrustedCertificate, true},
        {"our CA not trusted", DevService::NormalCertificate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->setCertificate(c.certificate));
        // Certificates are checked during the TLS handshake. A connection kept from before would
        // skip it and carry the request in spite of the missing CA, so the connections are dropped
        // after the variable is removed.
        if (!c.withOurCa) {
            qunsetenv("BRIVANTA_EXTRA_CA");
            THttpsExchange::DropConnections();
        }
        service->clearRecords();
        TDebugWindow::Clear();
        EXPECT_EQ(HTTPS_POST(gqlUrl(), kCountBody), QString());
        // value(1) gives empty text when there is no second line, so a missing line fails the
        // check instead of reading past the end.
        EXPECT_TRUE(trace().value(1).startsWith("HTTPS_POST err : "));
        EXPECT_TRUE(requests().isEmpty()) << "nothing may reach an unverified host";
        // Puts the CA back for the next case, and the drop after it forces a handshake under the
        // restored trust.
        service->exportEnvironment();
        THttpsExchange::DropConnections();
    }
    // Shows that the refusals above came from the certificates: with the normal one and the CA
    // back in place, the same request succeeds.
    ASSERT_TRUE(service->setCertificate(DevService::NormalCertificate));
    EXPECT_FALSE(HTTPS_POST(gqlUrl(), kCountBody).isEmpty());
}

TEST_F(HttpsPost, ErrorLogThatCannotBeWrittenNeverStopsTheExchange) {
    breakErrorLog();
    EXPECT_FALSE(HTTPS_POST(gqlUrl(), kCountBody).isEmpty());
    // The failed log write neither holds the request back nor makes it go out twice.
    EXPECT_EQ(requests().size(), 1);
    EXPECT_TRUE(trace().value(0).startsWith("HTTPS_POST url : "));
}

TEST_F(HttpsPost, SlowAnswerRunsIntoTheDeadline) {
    ASSERT_TRUE(service->setFault(DevService::Slow, 3000, "count", 1));
    // The answer takes 3000 ms and the deadline is 300, so Run gives up long before it comes. The
    // same number must appear in the error text.
    THttpsExchange exchange(gqlUrl(), kCountBody, 300);
    EXPECT_EQ(exchange.Run(), QString());
    EXPECT_EQ(exchange.ErrorText(), "no answer within 300 ms");
    EXPECT_EQ(trace().value(1), "HTTPS_POST err : no answer within 300 ms");

    // Within the deadline a slow answer is fine.
    ASSERT_TRUE(service->setFault(DevService::Slow, 200, "count", 1));
    EXPECT_FALSE(THttpsExchange(gqlUrl(), kCountBody, 5000).Run().isEmpty());
}

TEST_F(HttpsPost, WorkForTheWaitRunsOnceBeforeTheAnswerIsRead) {
    struct Case {
        const char* name;
        QString url;
        int timeoutMs;
        bool answered;
    };
    // The wait can end in four ways: an answer after 200 ms, a deadline of 300 ms against an
    // answer after 3000, a refused connection, and an http address that is turned down before
    // sending. The work has to run once in each, even where there is hardly anything to wait for.
    const Case cases[] = {
        {"answered", gqlUrl(), THttpsExchange::kTimeoutMs, true},
        {"deadline", gqlUrl(), 300, false},
        {"unreachable", "https://" + deadHost() + "/gql?id=shop-1001", THttpsExchange::kTimeoutMs,
         false},
        {"never sent", "http://" + service->orderHost() + "/gql", THttpsExchange::kTimeoutMs,
         false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(service->setFault(DevService::Slow, c.answered ? 200 : 3000, "count", 1));
        TDebugWindow::Clear();
        THttpsExchange exchange(c.url, kCountBody, c.timeoutMs);
        int runs = 0;
        QStringList traceThen;
        // Starts at -1 so that work that never ran is not mistaken for a status of 0.
        int statusThen = -1;
        // The lambda holds references to the locals of this round, so it must be set before Run
        // and is used only while they live.
        exchange.WhileOnItsWay([&] {
            ++runs;
            traceThen = trace();
            statusThen = exchange.HttpStatus();
        });
        EXPECT_EQ(exchange.Run().isEmpty(), !c.answered) << c.name;
        EXPECT_EQ(runs, 1) << c.name;
        // Inside the wait: the request is logged, its answer or failure is not yet.
        EXPECT_EQ(traceThen.size(), 1) << c.name << ": " << traceThen.join(" | ").toStdString();
        EXPECT_EQ(statusThen, 0) << c.name;
        // A status of 0 after Run means that no HTTP answer was read.
        EXPECT_EQ(exchange.HttpStatus(), c.answered ? 200 : 0) << c.name;
    }
}

TEST_F(HttpsPost, PlainHttpIsNotSent) {
    EXPECT_EQ(HTTPS_POST("http://" + service->orderHost() + "/gql?id=shop-1001", kCountBody),
              QString());
    // The address is logged before its scheme is refused, so the error is still the second line.
    EXPECT_TRUE(trace().value(1).startsWith("HTTPS_POST err : not an https address"));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(HttpsPost, ExchangesNestedTooDeepFailWithoutSending) {
    // Each exchange waits in an event loop of its own; a timer starts the next one inside it.
    ASSERT_TRUE(service->setFault(DevService::Slow, 300, "count"));
    // Three levels more than allowed, so the refusal is seen more than once. The slow fault has no
    // count, which keeps every permitted level waiting while the next one starts.
    constexpr int kLevels = THttpsExchange::kMaxNesting + 3;
    QStringList answers(kLevels + 1);
    // A std::function, because the lambda has to call itself by name. The zero timer fires only
    // once an event loop runs, and that is the one inside the HTTPS_POST two lines further down,
    // so each level starts within the wait of an earlier one.
    std::function<void(int)> level = [&](int n) {
        if (n < kLevels)
            QTimer::singleShot(0, [&, n] { level(n + 1); });
        answers[n] = HTTPS_POST(gqlUrl(), kCountBody);
    };
    level(1);
    // Levels up to kMaxNesting get their answer although deeper ones failed inside their wait.
    // Levels count from 1, so answers[0] stays unused.
    for (int n = 1; n <= kLevels; ++n)
        EXPECT_EQ(answers[n].isEmpty(), n > THttpsExchange::kMaxNesting) << "level " << n;
    EXPECT_EQ(requests("count").size(), THttpsExchange::kMaxNesting);
}
