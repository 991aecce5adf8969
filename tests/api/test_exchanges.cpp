// The shop, order-taking, counter and order exchanges against the development service.
#include "ApiTest.h"

#include "api/fun.h"
#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "support/uDebugWin.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Token of the order numbered 7 in the service's data, which GetOrderInfo shows as "0007".
const QString kOrder7 = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");

// Covers the fields that GetShopDetails fills from the answer. ShopId, AuthCode and errMsg are
// left out because they are set on the failure paths this is used for.
bool serverFieldsEmpty(const TShop& s) {
    return s.shopName.isEmpty() && s.tel.isEmpty() && s.biznum.isEmpty() && s.ownerName.isEmpty() &&
           s.addr1.isEmpty() && s.addr2.isEmpty() && !s.useStop && s.deliveryMessage.isEmpty() &&
           s.origin.isEmpty() && s.affiliate.isEmpty();
}

// An argument of the GraphQL field as the service read it.
QString arg(const QJsonObject& request, const QString& name) {
    // Gives an empty string when the argument is missing or was not recorded as text, so a
    // comparison with a non-empty value fails in both cases.
    return request.value("args").toObject().value(name).toString();
}

// Compares with a fresh record that has only the message copied in, so a value left behind from a
// half-read answer is noticed without naming the fields. An empty message counts as a failure too.
bool onlyErrMsg(const TOrderInfo& info) {
    TOrderInfo bare;
    bare.errMsg = info.errMsg;
    return info == bare && !info.errMsg.isEmpty();
}
} // namespace

using ShopExchange = ApiTest;
using Counters = ApiTest;
using OrderLookup = ApiTest;

TEST_F(ShopExchange, DetailsFillTheRecord) {
    TShop s = shop();
    GetShopDetails(s);
    EXPECT_EQ(s.errMsg, "");
    EXPECT_EQ(s.shopName, "브리반타 치킨 강남점");
    EXPECT_EQ(s.tel, "02-555-0101");
    EXPECT_EQ(s.biznum, "000-00-00001");
    EXPECT_EQ(s.ownerName, "김가상");
    EXPECT_EQ(s.addr1, "서울특별시 강남구 테스트로 1");
    EXPECT_EQ(s.addr2, ""); // null in the answer prints as nothing
    EXPECT_FALSE(s.useStop);
    EXPECT_EQ(s.deliveryMessage, "맛있게 드세요! 리뷰 부탁드려요.");
    EXPECT_EQ(s.origin, "닭고기: 국내산, 쌀: 국내산");
    EXPECT_EQ(s.affiliate, "브리반타 제휴점");
    EXPECT_TRUE(boxes.texts.isEmpty());
    // The id travels unquoted, as the service expects it.
    EXPECT_EQ(arg(requests("shop").value(0), "shopId"), "shop-1001");
    EXPECT_TRUE(trace().value(0).startsWith("{\"query\":\"{ shop(shopId: shop-1001) { name tel"));

    // The second shop has the opposite values: it has stopped taking orders and has a second
    // address line, so neither result above can come from a default alone.
    TShop stopped = shop("shop-1002", "fake-auth-1002");
    GetShopDetails(stopped);
    EXPECT_TRUE(stopped.useStop);
    EXPECT_EQ(stopped.addr2, "2층");
}

TEST_F(ShopExchange, FailuresSetErrMsg) {
    struct Case {
        const char* name;
        TShop shop;
        std::function<void()> arrange;
        QString errMsg; // "?" for the reader's message
        QString box;
        QString line; // beginning of the exchange's own log line, if any
    };
    const QString login = LoginFailedText();
    // Two kinds of failure are kept apart. When the service refuses the login, errMsg is "err" and
    // a message box appears. When the answer cannot be read or never comes, errMsg holds the
    // reader's message, no box appears and a line is logged.
    const Case cases[] = {
        {"name \"null\"", shop("shop-nullname", "fake-auth-1003"), [] {}, "err", login, ""},
        {"errors (wrong access code)", shop("shop-1001", "fake-wrong"), [] {}, "err", login, ""},
        {"broken answer", shop(), [] { service->setFault(DevService::Broken); }, "?", "",
         "GetShopInfo err2 : answer is not JSON"},
        {"shop member null", shop(), [] { service->answerWith(R"({"data":{"shop":null}})"); }, "?",
         "", "GetShopInfo err2 : JSONObject[\"shop\"] is not a JSONObject."},
        {"member missing", shop(),
         [] { service->answerWith(R"({"data":{"shop":{"name":"가게","tel":"1"}}})"); }, "?", "",
         "GetShopInfo err2 : JSONObject[\"bizNum\"] not found."},
        {"useStop not a Boolean", shop(),
         [] {
             // Every member up to useStop is valid here and the name is not empty, so this case
             // also shows that values read before the error do not stay in the record.
             service->answerWith(R"({"data":{"shop":{"name":"가게","tel":"","bizNum":"",)"
                                 R"("ownerName":"","addr1":"","addr2":"","useStop":7}}})");
         },
         "?", "", "GetShopInfo err2 : JSONObject[\"useStop\"] is not a Boolean."},
        {"no network", shop(), [] { qputenv("BRIVANTA_ORDER_HOST", deadHost().toUtf8()); }, "?", "",
         "GetShopInfo err2 : empty answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again by hand so that each case starts without the fault, the dead host and the
        // trace lines of the one before. The boxes are emptied separately on the next line.
        SetUp();
        boxes.texts.clear();
        c.arrange();
        TShop s = c.shop;
        GetShopDetails(s);
        if (c.errMsg == "?") {
            // The exact wording is left open; it only has to be there and differ from the "err" of
            // a refused login.
            EXPECT_FALSE(s.errMsg.isEmpty() || s.errMsg == "err") << s.errMsg.toStdString();
        } else {
            EXPECT_EQ(s.errMsg, c.errMsg);
        }
        EXPECT_TRUE(serverFieldsEmpty(s));
        EXPECT_EQ(boxes.texts, c.box.isEmpty() ? QStringList() : QStringList{c.box});
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(trace().last().startsWith(c.line)) << trace().last().toStdString();
        }
    }
}

TEST_F(ShopExchange, IdThatIsNoPlainIdentifierIsNotSent) {
    // The id goes into the query without quotes, so a bracket, a space or a quote in it would
    // change the query itself. The empty id and the one in Korean letters are turned down by the
    // same rule.
    for (const QString& id : {QString("shop-1001) { name } }"), QString("x y"), QString(),
                              QString("가게"), QString("a\"b")}) {
        TShop s = shop(id);
        GetShopDetails(s);
        EXPECT_EQ(s.errMsg, "ShopId is not a plain identifier");
        EXPECT_TRUE(serverFieldsEmpty(s));
    }
    // The check comes before anything is sent: the service has recorded no request for any of the
    // five ids.
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(ShopExchange, GetShopInfoCompletesTheStoredRecord) {
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(),
                                    "[SET]\r\nShopId=shop-1001\r\nAuthCode=fake-auth-1001\r\n"));
    const TShop s = GetShopInfo(true);
    EXPECT_EQ(s.errMsg, "");
    EXPECT_EQ(s.shopName, "브리반타 치킨 강남점");
    // The settings file written above has no such key, so the 2 is the default for a missing
    // entry.
    EXPECT_EQ(s.Sound_Repeat, 2);

    // With false only the stored settings are read. The shop name stays empty, and the count below
    // still shows the single request of the first call.
    const TShop local = GetShopInfo(false);
    EXPECT_EQ(local.ShopId, "shop-1001");
    EXPECT_TRUE(local.shopName.isEmpty());
    EXPECT_EQ(requests("shop").size(), 1);
}

TEST_F(ShopExchange, SetUseStop) {
    // This shop starts out stopped, and the service is shared by the tests of the program. Setting
    // it to false and then back to true shows both directions and leaves the shop as it was.
    const TShop s = shop("shop-1002", "fake-auth-1002");
    EXPECT_TRUE(SetUseStop(s, false));
    EXPECT_EQ(arg(requests("useStop").value(0), "useStop"), "false");
    // Reads the shop again from the service, so the change is confirmed there and not just by the
    // return value.
    TShop check = s;
    GetShopDetails(check);
    EXPECT_FALSE(check.useStop);
    EXPECT_TRUE(SetUseStop(s, true));
    EXPECT_EQ(arg(requests("useStop").value(1), "useStop"), "true");

    // Any answer without errors counts, whatever it says.
    service->answerWith(R"({"data":{"shopSetting":{"result":false,"msg":"no"}}})", "", 1);
    EXPECT_TRUE(SetUseStop(s, true));
    EXPECT_TRUE(boxes.texts.isEmpty());

    service->setFault(DevService::Errors, 0, "", 1);
    EXPECT_FALSE(SetUseStop(s, true));
    // Exactly one box in the whole test up to here, so the successful calls before it showed none.
    EXPECT_EQ(boxes.texts, QStringList{ConnectionFailedText()});
    EXPECT_EQ(trace().last(), "SetUseStop error");

    service->setFault(DevService::Truncated, 0, "", 1);
    // An answer that cannot be read also gives false, but is logged with the reader's message and
    // not with the fixed line of the errors case.
    EXPECT_FALSE(SetUseStop(s, true));
    EXPECT_TRUE(trace().last().startsWith("err: answer is not JSON"));
}

TEST_F(Counters, CountsAndFailures) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        qint32 wait;
        QString total;
        bool box;
        QString line; // "" when the exchange writes no line of its own
        // Cases that leave this out use the fixture shop; only the wrong access code needs another
        // one.
        TShop who = shop();
    };
    // A count written as text is accepted, so "5" gives 5. The value 1e12 is a number but does not
    // fit 32 bits, where the largest is 2147483647, and is refused like a list. The padded answer
    // shows that ten megabytes are still read whole.
    const Case cases[] = {
        {"answers", [] {}, 2, "3", false, ""},
        {"ten megabytes", [] { service->setFault(DevService::Padded, 10 * 1024 * 1024); }, 2, "3",
         false, ""},
        {"errors", [] { service->setFault(DevService::Errors); }, 0, "0", true, ""},
        {"wrong access code", [] {}, 0, "0", true, "", shop("shop-1001", "fake-wrong")},
        {"no network", [] { qputenv("BRIVANTA_ORDER_HOST", deadHost().toUtf8()); }, 0, "0", false,
         " err2 : empty answer"},
        {"status 500", [] { service->setFault(DevService::Status, 500); }, 0, "0", false,
         " err2 : empty answer"},
        {"truncated", [] { service->setFault(DevService::Truncated); }, 0, "0", false,
         " err2 : answer is not JSON"},
        {"nested a thousand deep", [] { service->setFault(DevService::Nested, 1000); }, 0, "0",
         false, " err2 : JSONObject[\"data\"] is not a JSONObject."},
        {"count as text",
         [] { service->answerWith(R"({"data":{"shopOrderList":{"totalCount":"5"}}})"); }, 5, "5",
         false, ""},
        {"count not a number",
         [] { service->answerWith(R"({"data":{"shopOrderList":{"totalCount":[1]}}})"); }, 0, "0",
         false, " err2 : JSONObject[\"totalCount\"] is not an int."},
        {"count too large",
         [] { service->answerWith(R"({"data":{"shopOrderList":{"totalCount":1e12}}})"); }, 0, "0",
         false, " err2 : JSONObject[\"totalCount\"] is not an int."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        boxes.texts.clear();
        c.arrange();
        // Both counters run under the same arrangement and differ only in their result, a number
        // here and text below. Their log lines share the ending in c.line after the name of the
        // exchange.
        EXPECT_EQ(GetWaitCnt(c.who), c.wait);
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(trace().last().startsWith("GetWaitCnt" + c.line))
                << trace().last().toStdString();
        }
        EXPECT_EQ(GetTotalCnt(c.who), c.total);
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(trace().last().startsWith("GetTotalCnt" + c.line));
        }
        // One box from each of the two calls. Only errors reported by the service bring one up; a
        // lost connection or an unreadable answer gives 0 and a log line.
        EXPECT_EQ(boxes.texts.size(), c.box ? 2 : 0);
        for (const QString& text : boxes.texts)
            EXPECT_EQ(text, ConnectionFailedText());
    }
}

TEST_F(Counters, NoNetworkLogsTransportThenExchangeLine) {
    qputenv("BRIVANTA_ORDER_HOST", deadHost().toUtf8());
    EXPECT_EQ(GetWaitCnt(shop()), 0);
    const QStringList lines = trace();
    ASSERT_EQ(lines.size(), 4); // body, url, transport failure, the exchange's own line
    EXPECT_TRUE(lines[2].startsWith("HTTPS_POST err : "));
    EXPECT_EQ(lines[3], "GetWaitCnt err2 : empty answer");
}

TEST_F(OrderLookup, OrdersConvertByTheReadingRules) {
    const TOrderInfo a = GetOrderInfo(kOrder7, shop());
    EXPECT_EQ(a.errMsg, "");
    // Numbers are filled with zeros to four digits, so 7 becomes "0007". The longer 123456 of the
    // second order below stays as it is.
    EXPECT_EQ(a.no, "0007");
    EXPECT_EQ(a.orderStatus, "ORDER");
    EXPECT_EQ(a.memberPhone, "010-1234-5678");
    EXPECT_EQ(a.payAt, "2024-01-31 12:05:07");
    EXPECT_EQ(a.visitAt, "");
    // The amounts add up with the discount as a negative number: 17000 + 2000 - 1500 = 17500.
    EXPECT_EQ(a.totalPrice, 17500);
    EXPECT_EQ(a.priceGoods, 17000);
    EXPECT_EQ(a.priceShip, 2000);
    EXPECT_EQ(a.priceDiscount, -1500);
    EXPECT_EQ(a.CouponName, ""); // null coupon
    EXPECT_EQ(a.CouponType, "");
    EXPECT_EQ(a.payStatus, "PAID");
    EXPECT_EQ(a.payPg, "testpg");
    EXPECT_EQ(a.payPgName, "테스트결제");
    EXPECT_EQ(a.payMethod, "CARD");
    EXPECT_EQ(a.orderType, "DELIVERY");
    EXPECT_EQ(a.shipAddr1, "서울특별시 강남구 테스트로 10");
    EXPECT_EQ(a.shipAddr2, "101동 202호");
    EXPECT_EQ(a.commentShop, "-"); // empty
    EXPECT_EQ(a.commentShip, "문 앞에 놓아 주세요");
    // The main line has its price and quantity. The lines that belong to it start with └, have 0
    // as quantity and are marked true, and a free one stays in the list with price 0.
    const QList<TItemList> lines = {{"후라이드 치킨", 16000, 2, false},
                                    {"└치즈볼", 1000, 0, true},
                                    {"└콜라 서비스", 0, 0, true}};
    EXPECT_EQ(a.item, lines);

    const TOrderInfo b = GetOrderInfo("tok-takeout-0002", shop());
    EXPECT_EQ(b.errMsg, "");
    EXPECT_EQ(b.no, "123456");
    EXPECT_EQ(b.CouponName, "첫 주문 할인");
    EXPECT_EQ(b.CouponType, "SHOP");
    EXPECT_EQ(b.commentShop, "-"); // null reads as empty
    EXPECT_EQ(b.commentShip, "-");
    EXPECT_EQ(b.priceDiscount, -3000);
    EXPECT_EQ(b.item.size(), 3);

    const TOrderInfo c = GetOrderInfo("tok-shop-0003", shop());
    EXPECT_EQ(c.errMsg, "");
    EXPECT_EQ(c.priceDiscount, 0);
    // An order without items is a valid order: the list is empty and errMsg stays empty as well.
    EXPECT_TRUE(c.item.isEmpty());
}

TEST_F(OrderLookup, FailuresGiveOnlyErrMsg) {
    struct Case {
        const char* name;
        QString token;
        std::function<void()> arrange;
        QString errMsg; // "?" for any message
        QString line;
    };
    // An order of another shop is answered just like one that does not exist. The log line tells
    // where reading stopped: GetOrderInfo err2 for the frame around the order, OrderParse err for
    // the order node itself.
    const Case cases[] = {
        {"no such order", "tok-unknown", [] {}, "결과없음", "GetOrderInfo 결과없음"},
        {"order of another shop", "tok-other-shop-0001", [] {}, "결과없음",
         "GetOrderInfo 결과없음"},
        {"errors", kOrder7, [] { service->setFault(DevService::Errors); }, "err",
         "GetOrderInfo err"},
        {"member null", "tok-member-null", [] {}, "JSONObject[\"member\"] is not a JSONObject.",
         "OrderParse err : JSONObject[\"member\"] is not a JSONObject."},
        {"empty answer", kOrder7, [] { service->setFault(DevService::Status, 500); },
         "empty answer", "GetOrderInfo err2 : empty answer"},
        {"truncated", kOrder7, [] { service->setFault(DevService::Truncated); }, "?",
         "GetOrderInfo err2 : answer is not JSON"},
        {"nested a thousand deep", kOrder7, [] { service->setFault(DevService::Nested, 1000); },
         "?", "GetOrderInfo err2 : "},
        {"no as text", kOrder7,
         [] {
             service->answerWith(
                 R"({"data":{"shopOrderList":{"edges":[{"node":{"no":"seven"}}]}}})");
         },
         "JSONObject[\"no\"] is not an int.", "OrderParse err : "},
        {"edges not a list", kOrder7,
         [] { service->answerWith(R"({"data":{"shopOrderList":{"edges":{}}}})"); }, "?",
         "GetOrderInfo err2 : JSONObject[\"edges\"] is not a JSONArray."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        const TOrderInfo info = GetOrderInfo(c.token, shop());
        EXPECT_TRUE(onlyErrMsg(info));
        if (c.errMsg != "?") {
            EXPECT_EQ(info.errMsg, c.errMsg);
        }
        EXPECT_TRUE(trace().last().startsWith(c.line)) << trace().last().toStdString();
    }
    // None of the failures shows a box, not even the errors answer, which does bring one up for
    // the counters and SetUseStop.
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(OrderLookup, ErrorsNullWithOneEdgeIsASuccess) {
    // A member "errors" that is null counts as no errors. The second edge holds an empty node,
    // which could not be read as an order, so the result shows that only the first edge is used.
    const QByteArray answer =
        R"({"errors":null,"data":{"shopOrderList":{"edges":[{"node":{"no":3,"token":"t","status":"ORDER",)"
        R"("member":{"phone":"01011112222"},"payAt":"","visitAt":"","orderType":"SHOP","shipAddr1":"",)"
        R"("shipAddr2":"","commentShop":"","commentShip":"","price":1,"priceGoods":1,"priceShip":0,)"
        R"("priceDiscount":0,"coupon":null,"payinfo":{"payMethod":"","status":"","setting":{"pg":"",)"
        R"("pgName":""}},"items":[]}},{"node":{}}]}}})";
    ASSERT_TRUE(service->answerWith(answer, "order", 1));
    const TOrderInfo info = GetOrderInfo(kOrder7, shop());
    EXPECT_EQ(info.errMsg, "");
    EXPECT_EQ(info.no, "0003");
}

TEST_F(OrderLookup, TokenFullOfQuotesArrivesAsOneString) {
    // The first token would close the string and start a second field if its quote were not
    // escaped. The others mix backslashes with quotes and add a line break, a tab and a control
    // character, which need escapes of their own.
    const QString tokens[] = {
        R"(") { shop(shopId: 1) { name } } #)",
        R"(\"\\\"""")",
        "줄\n바꿈\t\u0001",
    };
    for (const QString& token : tokens) {
        // Empties the service's record, so that the one request expected below belongs to this
        // token.
        service->clearRecords();
        // The answer that no order was found shows that the query was still well formed; a broken
        // one would have come back as an error.
        EXPECT_EQ(GetOrderInfo(token, shop()).errMsg, "결과없음");
        const QList<QJsonObject> sent = requests("order");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(arg(sent[0], "token"), token);
    }
}

TEST_F(OrderLookup, ListFormFiltersAndSorts) {
    // Empty strings leave those filters open, so all four orders come back, highest number first.
    // The answer is returned as text and is parsed here.
    const QString text = GetOrderList(shop(), "", "", "", "order_desc");
    const QJsonArray edges =
        QJsonDocument::fromJson(text.toUtf8())["data"]["shopOrderList"]["edges"].toArray();
    QList<int> numbers;
    for (const QJsonValue& e : edges)
        numbers << e["node"]["no"].toInt();
    EXPECT_EQ(numbers, (QList<int>{123456, 43, 42, 7}));

    const QString takeout = GetOrderList(shop(), "", "", "TAKEOUT", "order_desc");
    EXPECT_EQ(QJsonDocument::fromJson(takeout.toUtf8())["data"]["shopOrderList"]["edges"]
                  .toArray()
                  .size(),
              1);
    const QStringList lines = trace();
    EXPECT_TRUE(
        lines.contains("https://" + service->orderHost() + "/gql?id=shop-1001&auth_code=****"));
    // Looks through the whole trace, so the access code may not appear in the body line or
    // anywhere else, not just in the address.
    EXPECT_FALSE(lines.join('\n').contains("fake-auth-1001"));

    // The fault is set for the list request alone. GetOrderList then returns an empty string and
    // logs the reason.
    ASSERT_TRUE(service->setFault(DevService::Broken, 0, "orderList", 1));
    EXPECT_EQ(GetOrderList(shop(), "", "", "", "order_desc"), QString());
    EXPECT_TRUE(trace().last().startsWith("GetOrderList err : "));
}

// A full or read-only disk loses the error log's entries, never an exchange.
TEST_F(OrderLookup, UnwritableErrorLogChangesNoExchange) {
    breakErrorLog();
    TShop s = shop();
    GetShopDetails(s);
    EXPECT_TRUE(s.errMsg.isEmpty());
    EXPECT_EQ(s.shopName, "브리반타 치킨 강남점");
    // The results are the same as with a working error log, 2 waiting and 3 in total, so a failed
    // write neither stops an exchange nor changes its value.
    EXPECT_EQ(GetWaitCnt(shop()), 2);
    EXPECT_EQ(GetTotalCnt(shop()), "3");
    EXPECT_TRUE(GetOrderInfo(kOrder7, shop()).errMsg.isEmpty());
    // Sets the value this shop already has, so the shared service is left unchanged for other
    // tests.
    EXPECT_TRUE(SetUseStop(shop("shop-1002", "fake-auth-1002"), true));
    EXPECT_TRUE(boxes.texts.isEmpty());
}
