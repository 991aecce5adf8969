// brivanta-receipt: the receipt of an order node and a shop object, the test receipt, the
// plain-text form, and refusals of input it cannot use.
#include "api/fun.h"
#include "common/ReceiptFixture.h"
#include "common/TestUtil.h"
#include "print/ReceiptLayout.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using TestUtil::dataFile;
using TestUtil::readFile;

namespace {
// What one run of the tool left behind. The code stays -1 unless the process ended by itself, so a
// crash, a failed start or a timeout cannot pass for the 0 or the 2 that the tests below expect.
struct ToolRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end and collects both streams. If it does not start or is not done within
// 20 seconds, the untouched ToolRun goes back, and the destructor of QProcess ends a process that
// still runs.
ToolRun tool(const QStringList& args) {
    QProcess p;
    p.start(TestUtil::binary(QStringLiteral("tools/receipt/brivanta-receipt")), args);
    ToolRun r;
    if (!p.waitForFinished(20000))
        return r;
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 here.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Puts a newline after each line, the last one too, so {"a", "b"} gives "a\nb\n" and an empty list
// gives no bytes.
QByteArray utf8Lines(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + '\n';
    return out;
}

// The folder is made at the first call and shared by the later ones, so files that are needed side
// by side must have different names.
QString write(const QString& name, const QByteArray& data) {
    static const QString dir = TestUtil::makeTempDir(QStringLiteral("tool"));
    const QString path = dir + QLatin1Char('/') + name;
    TestUtil::writeFile(path, data);
    return path;
}
} // namespace

// The expected bytes are built in this process from the fixtures and compared with what the tool
// makes of the JSON files. The fixtures must therefore describe the same order and shop as those
// files.
TEST(ReceiptTool, WritesTheReceipts) {
    const QString order = dataFile(QStringLiteral("receipt/order-node.json"));
    const QString shop = dataFile(QStringLiteral("receipt/shop.json"));
    // The same order wrapped as {"node": ...}. The table expects exactly the receipt of the bare
    // node from it.
    const QString edge = write(QStringLiteral("edge.json"), "{\"node\": " + readFile(order) + "}");
    const TOrderInfo o = FixtureOrder();
    ASSERT_TRUE(o.errMsg.isEmpty());
    ASSERT_EQ(o.item.size(), 3);
    const TShop s = FixtureShop();
    // A null prints as nothing; a coupon without a name still shows its discount.
    const QString shopNull = dataFile(QStringLiteral("receipt/shop-null-addr2.json"));
    // The expected side is a copy with the field emptied, so a JSON null has to print just like an
    // empty string.
    TShop sNull = s;
    sNull.addr2.clear();
    QJsonObject node = QJsonDocument::fromJson(readFile(order)).object();
    node.insert(QStringLiteral("shipAddr2"), QJsonValue::Null);
    // insert() replaces the whole coupon member, so burdenType is given again next to the null
    // name. On the expected side only CouponName is cleared.
    node.insert(QStringLiteral("coupon"),
                QJsonObject{{QStringLiteral("coupon"),
                             QJsonObject{{QStringLiteral("name"), QJsonValue::Null},
                                         {QStringLiteral("burdenType"), QStringLiteral("SHOP")}}}});
    const QString orderNulls = write(QStringLiteral("nulls.json"), QJsonDocument(node).toJson());
    TOrderInfo oNull = o;
    oNull.shipAddr2.clear();
    oNull.CouponName.clear();

    const struct {
        const char* name;
        QStringList args;
        QByteArray out;
    } cases[] = {
        {"order", {order, shop}, MakeOrderReceipt(o, s)},
        {"edges entry", {edge, shop}, MakeOrderReceipt(o, s)},
        {"null address of the shop", {order, shopNull}, MakeOrderReceipt(o, sNull)},
        {"null members of the order", {orderNulls, shop}, MakeOrderReceipt(oNull, s)},
        {"test receipt", {QStringLiteral("--test"), shop}, MakeTestReceipt(s)},
        {"order as text",
         {QStringLiteral("--text"), order, shop},
         utf8Lines(OrderReceiptLines(o, s))},
        {"test receipt as text",
         {QStringLiteral("--text"), QStringLiteral("--test"), shop},
         utf8Lines(TestReceiptLines(s))},
    };
    // The search for "null" stands apart from the comparison because the expected bytes come from
    // the layout code as well: a word printed on both sides would compare equal.
    for (const auto& c : cases) {
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.code, 0) << c.name << r.err.constData();
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_FALSE(r.out.contains("null")) << c.name;
        EXPECT_TRUE(r.err.isEmpty()) << c.name;
    }
}

// Compares the tool with itself: an order with control characters in its comment must give the
// same output as one without them. Only the control characters go, their printable neighbours
// stay, so ESC p NUL 0x19 x is left as px.
TEST(ReceiptTool, OrderTextLosesItsControlCharacters) {
    const QString order = dataFile(QStringLiteral("receipt/order-node.json"));
    const QString shop = dataFile(QStringLiteral("receipt/shop.json"));
    QJsonObject node = QJsonDocument::fromJson(readFile(order)).object();
    // QStringLiteral takes its length from the literal, so the embedded NUL does not cut the text
    // short. toJson() escapes the control characters, which keeps the file valid JSON.
    node.insert(QStringLiteral("commentShop"), QStringLiteral("맵지 않게\u001bp\u0000\u0019x"));
    const QString dirty = write(QStringLiteral("dirty.json"), QJsonDocument(node).toJson());
    node.insert(QStringLiteral("commentShop"), QStringLiteral("맵지 않게px"));
    const QString clean = write(QStringLiteral("clean.json"), QJsonDocument(node).toJson());
    for (const QStringList& options : {QStringList(), QStringList{QStringLiteral("--text")}}) {
        const ToolRun d = tool(options + QStringList{dirty, shop});
        const ToolRun c = tool(options + QStringList{clean, shop});
        EXPECT_EQ(d.code, 0);
        EXPECT_EQ(d.out, c.out) << options.join(' ').toStdString();
    }
}

// Each refusal must exit with 2, write nothing to standard output and give a message on standard
// error. With the output empty, whoever redirects it gets no partial receipt.
TEST(ReceiptTool, RefusesInputItCannotUse) {
    const QString order = dataFile(QStringLiteral("receipt/order-node.json"));
    const QString shop = dataFile(QStringLiteral("receipt/shop.json"));
    QJsonObject node = QJsonDocument::fromJson(readFile(order)).object();
    node.remove(QStringLiteral("member"));
    const QString noMember = write(QStringLiteral("no-member.json"), QJsonDocument(node).toJson());
    QJsonObject shopObject = QJsonDocument::fromJson(readFile(shop)).object();
    shopObject.remove(QStringLiteral("useOrigin"));
    const QString noUseOrigin =
        write(QStringLiteral("no-useorigin.json"), QJsonDocument(shopObject).toJson());
    // The shop is read again so that useOrigin is back and the null name is the only thing wrong
    // with this file.
    shopObject = QJsonDocument::fromJson(readFile(shop)).object();
    shopObject.insert(QStringLiteral("name"), QJsonValue::Null);
    const QString nullName =
        write(QStringLiteral("null-name.json"), QJsonDocument(shopObject).toJson());
    // This one breaks off inside the object and does not parse, while the array below parses but
    // has the wrong type at the top.
    const QString broken = write(QStringLiteral("broken.json"), "{\"no\": 1,");
    const QString array = write(QStringLiteral("array.json"), "[1, 2]");

    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"missing file", {QStringLiteral("/nonexistent/order.json"), shop}},
        {"not JSON", {broken, shop}},
        {"not an object", {array, shop}},
        {"order without member", {noMember, shop}},
        {"shop without useOrigin", {order, noUseOrigin}},
        {"shop with a null name", {QStringLiteral("--test"), nullName}},
        {"one file for an order", {order}},
        {"unknown option", {QStringLiteral("--fast"), order, shop}},
    };
    // A crash or timeout gives -1 from tool(), so it fails here and does not count as a refusal.
    for (const auto& c : cases) {
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
        EXPECT_FALSE(r.err.isEmpty()) << c.name;
    }
}
