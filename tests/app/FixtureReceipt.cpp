/*
 * Looks up an order and a shop in the JSON fixtures, writes each to a file in a temporary folder
 * and runs the receipt tool on the two; its standard output is the result. A missing entry, a
 * timeout or a non-zero exit gives an empty array instead.
 */
#include "FixtureReceipt.h"

#include "common/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
const QString kFixtures = QStringLiteral(BO_TEST_DATA_DIR "/../../tools/devservice/fixtures/");

// The member object of the list entry whose key (or member's key) has that value.
QJsonObject findIn(const QString& file, const char* list, const char* key, const QString& value,
                   const char* member) {
    const QJsonDocument doc = QJsonDocument::fromJson(TestUtil::readFile(kFixtures + file));
    for (const QJsonValue& v : doc.object()[list].toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonObject inner = o[member].toObject();
        // The key may stand on the list entry itself or inside its member object. Either match
        // returns the member, and the first match wins.
        if (o[key].toString() == value || inner[key].toString() == value)
            return inner;
    }
    return {};
}
} // namespace

QByteArray FixtureReceipt(const QString& shopId, const QString& orderToken) {
    const QJsonObject node = findIn("orders.json", "orders", "token", orderToken, "node");
    QJsonObject shop = findIn("shops.json", "shops", "id", shopId, "shop");
    if (node.isEmpty() || shop.isEmpty())
        return {};
    // insert replaces any value the fixture already has for this key.
    shop.insert("useOrigin", false);
    const QString dir = TestUtil::makeTempDir("fixture-receipt");
    TestUtil::writeFile(dir + "/order.json", QJsonDocument(node).toJson());
    TestUtil::writeFile(dir + "/shop.json", QJsonDocument(shop).toJson());
    QProcess tool;
    tool.start(TestUtil::binary("tools/receipt/brivanta-receipt"),
               {dir + "/order.json", dir + "/shop.json"});
    // This is also false when the tool could not be started at all.
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return {};
    return tool.readAllStandardOutput();
}
