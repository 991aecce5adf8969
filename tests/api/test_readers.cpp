// The answer readers, masking, addresses and request bodies, without the network.
#include "api/AnswerReaders.h"
#include "api/Bodies.h"
#include "api/JsonRead.h"
#include "api/Masking.h"
#include "api/Urls.h"
#include "api/fun.h"
#include "support/uDebugWin.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {
// A valid order that each test case changes in one place. The amounts agree, 2 times 8000 being
// 16000, and coupon is null because an order without one still has the member.
QJsonObject orderNode() {
    return QJsonDocument::fromJson(R"({
        "no": 7, "token": "t", "status": "ORDER", "member": {"phone": "01012345678"},
        "payAt": "", "visitAt": "", "orderType": "DELIVERY", "shipAddr1": "", "shipAddr2": "",
        "commentShop": "", "commentShip": "", "price": 16000, "priceGoods": 16000,
        "priceShip": 0, "priceDiscount": 0, "coupon": null,
        "payinfo": {"payMethod": "CARD", "status": "PAID", "setting": {"pg": "p", "pgName": "n"}},
        "items": [{"price": 8000, "count": 2, "goods": {"name": "치킨", "price": 8000},
                   "pickOptions": [{"option": {"name": "o"}, "items": [{"name": "콜라", "price": 500}]}]}]
    })")
        .object();
}

// A change to the order node, written as path=JSON ("items.0.count=\"2\"", "-coupon" removes).
QJsonObject changed(const QString& change) {
    QJsonObject node = orderNode();
    const bool remove = change.startsWith('-');
    const QString path = remove ? change.mid(1) : change.section('=', 0, 0);
    // The value is wrapped in brackets because fromJson wants an array or an object at the top; a
    // bare 7.5 or null would not parse by itself.
    const QJsonValue value =
        remove ? QJsonValue()
               : QJsonDocument::fromJson("[" + change.section('=', 1).toUtf8() + "]").array().at(0);
    const QStringList keys = path.split('.');
    // Qt's JSON arrays and objects are values, not references, so each level returns its changed
    // copy and the level above stores it. The lambda calls itself, which needs the named
    // std::function.
    std::function<QJsonValue(QJsonValue, int)> set = [&](QJsonValue at, int i) -> QJsonValue {
        bool isIndex = false;
        const int index = keys[i].toInt(&isIndex);
        if (isIndex) {
            QJsonArray a = at.toArray();
            a[index] = i + 1 == keys.size() ? value : set(a[index], i + 1);
            return a;
        }
        QJsonObject o = at.toObject();
        // Removal happens at the last key and only for a member of an object; on the way there the
        // parents are stored back just as for a change.
        if (i + 1 == keys.size() && remove)
            o.remove(keys[i]);
        else
            o[keys[i]] = i + 1 == keys.size() ? value : set(o[keys[i]], i + 1);
        return o;
    };
    return set(node, 0).toObject();
}
} // namespace

TEST(OrderParse, BadMembersFailWithTheirName) {
    struct Case {
        const char* change;
        const char* errMsg;
    };
    // 4294967296 is 2 to the 32nd and does not fit an int. 2147483647 and -2147483648 do fit, so
    // these two pass as ints and fail on the range instead; the negative one has no positive
    // counterpart in an int. A null coupon is accepted but a missing one is not, and coupon={}
    // fails because the details sit in a further coupon object inside. An error names the
    // innermost member alone: phone, not member.phone.
    const Case cases[] = {
        {"-no", "JSONObject[\"no\"] not found."},
        {"no=\"seven\"", "JSONObject[\"no\"] is not an int."},
        {"no=7.5", "JSONObject[\"no\"] is not an int."},
        {"no=4294967296", "JSONObject[\"no\"] is not an int."},
        {"status={}", "JSONObject[\"status\"] is not a string."},
        {"member=null", "JSONObject[\"member\"] is not a JSONObject."},
        {"member=[]", "JSONObject[\"member\"] is not a JSONObject."},
        {"-member.phone", "JSONObject[\"phone\"] not found."},
        {"payinfo=null", "JSONObject[\"payinfo\"] is not a JSONObject."},
        {"payinfo.setting=\"x\"", "JSONObject[\"setting\"] is not a JSONObject."},
        {"-coupon", "JSONObject[\"coupon\"] not found."},
        {"coupon={}", "JSONObject[\"coupon\"] not found."},
        {"coupon=5", "JSONObject[\"coupon\"] is not a JSONObject."},
        {"items=null", "JSONObject[\"items\"] is not a JSONArray."},
        {"items.0=3", "JSONArray[0] is not a JSONObject."},
        {"items.0.count=null", "JSONObject[\"count\"] is not an int."},
        {"-items.0.pickOptions", "JSONObject[\"pickOptions\"] not found."},
        {"items.0.pickOptions.0.items.0.price=true", "JSONObject[\"price\"] is not an int."},
        {"items.0.goods.price=2147483647", "price is out of range."},
        {"priceDiscount=-2147483648", "priceDiscount is out of range."},
    };
    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TDebugWindow::Clear();
        // All other members keep their defaults, so the comparison also shows that nothing read
        // before the failure is handed out.
        TOrderInfo expected;
        expected.errMsg = c.errMsg;
        EXPECT_EQ(OrderParse(changed(c.change)), expected);
        ASSERT_EQ(TDebugWindow::Lines().size(), 1);
        // The first nine characters of the line are left out of the comparison; the rest has to
        // match exactly.
        EXPECT_EQ(TDebugWindow::Lines()[0].mid(9), QString("OrderParse err : ") + c.errMsg);
    }
    TDebugWindow::Reset();
}

TEST(OrderParse, LenientMembers) {
    struct Case {
        const char* change;
        std::function<bool(const TOrderInfo&)> holds;
    };
    // An order number is padded to four digits with the sign in front, so 12 becomes 0012 and -7
    // becomes -0007. A null status turns into the text null, whereas the text null as coupon gives
    // no coupon name. A coupon whose name is null is still a coupon and keeps its type.
    const Case cases[] = {
        {"no=\"12\"", [](const TOrderInfo& i) { return i.no == "0012"; }},
        {"no=-7", [](const TOrderInfo& i) { return i.no == "-0007"; }},
        {"status=null", [](const TOrderInfo& i) { return i.orderStatus == "null"; }},
        {"payAt=20240131", [](const TOrderInfo& i) { return i.payAt == "20240131"; }},
        {"coupon=\"null\"", [](const TOrderInfo& i) { return i.CouponName.isEmpty(); }},
        {"coupon={\"coupon\":{\"name\":null,\"burdenType\":\"SHOP\"}}",
         [](const TOrderInfo& i) {
             return i.hasCoupon && i.CouponName.isEmpty() && i.CouponType == "SHOP";
         }},
        // A null in a printed member prints as nothing.
        {"commentShip=null", [](const TOrderInfo& i) { return i.commentShip == "-"; }},
        {"shipAddr2=null", [](const TOrderInfo& i) { return i.shipAddr2.isEmpty(); }},
        {"visitAt=null", [](const TOrderInfo& i) { return i.visitAt.isEmpty(); }},
        {"items.0.goods.name=null", [](const TOrderInfo& i) { return i.item[0].name.isEmpty(); }},
        {"items=[]", [](const TOrderInfo& i) { return i.item.isEmpty(); }},
        {"items.0.pickOptions=[]", [](const TOrderInfo& i) { return i.item.size() == 1; }},
        {"member.phone=null", [](const TOrderInfo& i) { return i.memberPhone.isEmpty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // errMsg has to be checked as well: a failed read returns defaults, and some of the
        // conditions would accept those, such as the one for an empty item list.
        const TOrderInfo info = OrderParse(changed(c.change));
        EXPECT_EQ(info.errMsg, "");
        EXPECT_TRUE(c.holds(info));
    }
}

TEST(AnswerReaders, ShopAndCounterAnswers) {
    TShop shop;
    // Errors come before the name: the shop has one here and the answer still counts as an error.
    // In the next answer errors is null, which counts as none.
    EXPECT_EQ(ReadShopAnswer(R"({"errors":[{}],"data":{"shop":{"name":"x"}}})", shop),
              ShopAnswer::Errors);
    EXPECT_EQ(ReadShopAnswer(R"({"errors":null,"data":{"shop":{"name":null}}})", shop),
              ShopAnswer::NoName);
    EXPECT_EQ(ReadShopAnswer(R"({"data":{"shop":{"name":""}}})", shop), ShopAnswer::NoName);
    EXPECT_EQ(shop, TShop());
    EXPECT_THROW(ReadShopAnswer("[]", shop), AnswerReadError);

    EXPECT_EQ(ReadCountAnswer(R"({"data":{"shopOrderList":{"totalCount":3}}})"), 3);
    // Having no count is told from failing to read one: this answer gives nullopt, but a null
    // totalCount inside an otherwise whole answer throws.
    EXPECT_EQ(ReadCountAnswer(R"({"errors":[],"data":null})"), std::nullopt);
    EXPECT_THROW(ReadCountAnswer(R"({"data":{"shopOrderList":{"totalCount":null}}})"),
                 AnswerReadError);
    EXPECT_TRUE(ReadUseStopAnswer("{}"));
    EXPECT_FALSE(ReadUseStopAnswer(R"({"errors":"x"})"));
    EXPECT_THROW(ReadUseStopAnswer(""), AnswerReadError);

    // Deeper than the JSON reader takes: a failure, not a crash.
    const QString deep = "{\"data\":" + QString(100000, '[') + QString(100000, ']') + "}";
    EXPECT_THROW(ReadCountAnswer(deep), AnswerReadError);
    // The same text makes the count reader throw and this one return an order without items, so a
    // caller of ReadOrderAnswer has to look at the result.
    EXPECT_EQ(ReadOrderAnswer(deep).item.size(), 0);
}

TEST(Readers, SignInAnswers) {
    // The message is kept only with a false result, where it has to be present; with true it may
    // be missing and is dropped if sent. The string false is taken for the boolean, while the
    // number 1 is among the answers that throw.
    const struct {
        const char* answer;
        bool result;
        const char* msg;
    } sms[] = {
        {R"({"result":true,"msg":"sent"})", true, ""},
        {R"({"result":true})", true, ""},
        {R"({"result":false,"msg":"등록되지 않은 번호"})", false, "등록되지 않은 번호"},
        {R"({"result":"false","msg":""})", false, ""},
    };
    for (const auto& c : sms) {
        const SmsAnswer a = ReadSmsAnswer(QString::fromUtf8(c.answer));
        EXPECT_EQ(a.result, c.result) << c.answer;
        EXPECT_EQ(a.msg, QString::fromUtf8(c.msg)) << c.answer;
    }
    for (const char* bad :
         {"", "[]", "<html>", R"({"msg":"x"})", R"({"result":false})", R"({"result":1,"msg":"x"})"})
        EXPECT_THROW(ReadSmsAnswer(QString::fromUtf8(bad)), AnswerReadError) << bad;

    const QString owner = R"({"result":true,"id":"shop-1","auth_code":"c1"})";
    const TShop o = ReadSmsCheckAnswer(owner, false);
    EXPECT_EQ(o.ShopId, "shop-1");
    EXPECT_TRUE(o.AuthCode == "c1" && o.ShopIdSub.isEmpty() && o.AuthCodeSub.isEmpty());
    // A sub-account needs its own pair as well; an owner answer lacks it.
    EXPECT_THROW(ReadSmsCheckAnswer(owner, true), AnswerReadError);
    const TShop sub = ReadSmsCheckAnswer(
        R"({"id":"shop-1","auth_code":"c1","id_sub":"sub-1","auth_code_sub":"c2"})", true);
    EXPECT_EQ(sub.ShopIdSub, "sub-1");
    EXPECT_TRUE(sub.AuthCodeSub == "c2");
    EXPECT_THROW(ReadSmsCheckAnswer(R"({"id":"shop-1"})", false), AnswerReadError);
}

TEST(Masking, SecretsAreHidden) {
    struct Case {
        QString in, out;
    };
    // In an address the value ends at the next & or at the end of the text, so a%26b goes as a
    // whole. In JSON an escaped quote does not end the value, and a number is replaced by a quoted
    // string, which keeps the text valid JSON. Empty and null values stay as they are. Names have
    // to match whole: author and phones are left alone.
    const Case cases[] = {
        {"https://h/gql?id=shop-1&auth_code=secret", "https://h/gql?id=shop-1&auth_code=****"},
        {"https://h/gql?auth_code=a%26b&id=7", "https://h/gql?auth_code=****&id=7"},
        {"https://h/gql?id=1&auth_code=", "https://h/gql?id=1&auth_code="},
        {"/store/login?is_sub=1&id=2&auth_code=x&redirect_url=https://w/store2",
         "/store/login?is_sub=1&id=2&auth_code=****&redirect_url=https://w/store2"},
        {"wss://h:1/ws/shop/shop-1/secret/", "wss://h:1/ws/shop/shop-1/****/"},
        {R"({"id":"s","auth_code":"se\"cret","auth_code_sub":"x","id_sub":"y"})",
         R"({"id":"s","auth_code":"****","auth_code_sub":"****","id_sub":"y"})"},
        {R"({"auth_code" : 12345, "auth_code_sub": null})",
         R"({"auth_code" : "****", "auth_code_sub": null})"},
        // The SMS code and the phone number of the sign-in bodies.
        {R"({"auth":"12\"4","from":"orderpos","phone":"010-1"})",
         R"({"auth":"****","from":"orderpos","phone":"****"})"},
        {R"({"phone" : "010-1234-5678"})", R"({"phone" : "****"})"},
        {R"({"phones":"010","telephone":"1"})", R"({"phones":"010","telephone":"1"})"},
        {R"({"author":"x","authx":"y"})", R"({"author":"x","authx":"y"})"},
        {"no secrets here", "no secrets here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in.toStdString();
}

TEST(Urls, AddressesFromTheHosts) {
    qputenv("BRIVANTA_WEB_HOST", "web.test:8443");
    qputenv("BRIVANTA_ORDER_HOST", "order.test");
    EXPECT_EQ(FormatUrl(GetGqlUrl(), {"shop-1", "code"}),
              "https://order.test/gql?id=shop-1&auth_code=code");
    // An & in the code would start a new parameter, and a slash in the socket address a new path
    // segment, so both come out percent-encoded.
    EXPECT_EQ(ShopGqlUrl("shop-1", "co&de=x"),
              "https://order.test/gql?id=shop-1&auth_code=co%26de%3Dx");
    EXPECT_EQ(ShopSocketUrl("shop-1", "a/b"), "wss://order.test/ws/shop/shop-1/a%2Fb/");
    EXPECT_EQ(GetSmsCheckSubUrl(), "https://web.test:8443/shops/login_sms_check_subid");
    EXPECT_EQ(FormatUrl(GetStoreLoginUrl(), {"1", "shop-1", "code"}),
              "https://web.test:8443/store/login?is_sub=1&id=shop-1&auth_code=code&redirect_url="
              "https://web.test:8443/store2/order/list");
    // The environment belongs to the whole process, so the hosts are taken back for the tests that
    // run after this one.
    qunsetenv("BRIVANTA_WEB_HOST");
    qunsetenv("BRIVANTA_ORDER_HOST");
}

TEST(Bodies, WrittenByTheJsonWriter) {
    // Parsing takes off the JSON layer, so the texts compared below are the GraphQL itself, with
    // only its own escapes left.
    const auto query = [](const QString& body) {
        return QJsonDocument::fromJson(body.toUtf8())["query"].toString();
    };
    EXPECT_EQ(query(OrderQueryBody("abc")).left(38), "{ shopOrderList (token: \"abc\") { edges");
    // The token a"b\c takes four characters more than abc once it is escaped, so the same 38
    // characters end at the first letter of edges.
    EXPECT_EQ(query(OrderQueryBody(R"(a"b\c)")).left(38),
              R"({ shopOrderList (token: "a\"b\\c") { e)");
    EXPECT_EQ(query(WaitCountBody()), R"({ shopOrderList(status: "ORDER,PAY") { totalCount } })");
    EXPECT_EQ(query(UseStopBody(true)), "mutation { shopSetting(useStop: true) { result msg } }");
    EXPECT_EQ(
        query(OrderListBody("", "", "SHOP", "order_desc")).left(90),
        R"({ shopOrderList (token:"",status:"",orderType:"SHOP",orderBy:"order_desc") { edges { node )");
    // A page of the list: the first without a cursor, the next after the page before.
    EXPECT_EQ(
        query(OrderPageBody("ORDER,PAY", "")).left(111),
        R"({ shopOrderList (status:"ORDER,PAY",orderBy:"order_desc") { totalCount pageInfo { hasNextPage endCursor } edges)");
    EXPECT_TRUE(
        query(OrderPageBody("ORDER,PAY", R"(c"7)"))
            .startsWith(
                R"({ shopOrderList (status:"ORDER,PAY",orderBy:"order_desc",after:"c\"7") {)"));
    EXPECT_TRUE(query(OrderPageBody("ORDER,PAY", "")).endsWith("} } } } } } }"));
    EXPECT_EQ(GraphQlString("줄\n\u0001"), "\"줄\\n\\u0001\"");

    for (const char* id : {"shop-1001", "A_b-9"})
        EXPECT_TRUE(IsPlainId(id)) << id;
    // The id with a line break at its end is included because a regular expression closed by $ can
    // match before that break and let it through.
    for (const char* id : {"", "a b", "a)", "a\"", "가게", "a\n"})
        EXPECT_FALSE(IsPlainId(QString::fromUtf8(id))) << id;
    // This id would close the argument list and add a selection of its own; it gives no body at
    // all.
    EXPECT_EQ(ShopQueryBody("a) { x }"), QString());

    const QJsonObject check =
        QJsonDocument::fromJson(SmsCheckBody("010-1", R"(1"2)").toUtf8()).object();
    EXPECT_EQ(check["auth"].toString(), R"(1"2)");
    EXPECT_EQ(check["from"].toString(), "orderpos");
    // The members in the order the service documents, each a JSON string.
    EXPECT_EQ(SmsCheckBody("p", "c"), R"({"phone":"p","auth":"c","from":"orderpos"})");
    EXPECT_EQ(SmsCheckBody("0\\1\n", "1\"2\u0001"),
              R"({"phone":"0\\1\n","auth":"1\"2\u0001","from":"orderpos"})");
}
