/*
 * Turns the service's JSON answers about a shop into values: the shop's details, whether a stop
 * request was accepted, and an order count. Each reader parses the text and looks for reported
 * errors before it uses anything else in it.
 */
#include "api/AnswerReaders.h"
#include "api/JsonRead.h"

using namespace JsonRead;

ShopAnswer ReadShopAnswer(const QString& answer, TShop& shop) {
    const QJsonObject root = Answer(answer);
    if (HasErrors(root))
        return ShopAnswer::Errors;
    const QJsonObject node = Object(Object(root, QStringLiteral("data")), QStringLiteral("shop"));
    const QString name = Text(node, QStringLiteral("name"));
    // The literal text "null" counts as no name too, so it never ends up as the shop's name.
    if (name.isEmpty() || name == QLatin1String("null"))
        return ShopAnswer::NoName;

    // Filled on a copy: a member missing half-way leaves the record as it was.
    TShop filled = shop;
    filled.shopName = name;
    filled.tel = PrintedText(node, QStringLiteral("tel"));
    filled.biznum = PrintedText(node, QStringLiteral("bizNum"));
    filled.ownerName = PrintedText(node, QStringLiteral("ownerName"));
    filled.addr1 = PrintedText(node, QStringLiteral("addr1"));
    filled.addr2 = PrintedText(node, QStringLiteral("addr2"));
    filled.useStop = Bool(node, QStringLiteral("useStop"));
    filled.deliveryMessage = PrintedText(node, QStringLiteral("deliveryMessage"));
    filled.origin = PrintedText(node, QStringLiteral("origin"));
    filled.affiliate = PrintedText(node, QStringLiteral("affiliate"));
    shop = filled;
    return ShopAnswer::Filled;
}

bool ReadUseStopAnswer(const QString& answer) {
    return !HasErrors(Answer(answer));
}

std::optional<qint32> ReadCountAnswer(const QString& answer) {
    const QJsonObject root = Answer(answer);
    if (HasErrors(root))
        return std::nullopt;
    // {"data":{"shopOrderList":{"totalCount":7}}} gives 7. Reported errors gave an empty optional
    // above, which keeps them apart from a true count of 0.
    return Int(Object(Object(root, QStringLiteral("data")), QStringLiteral("shopOrderList")),
               QStringLiteral("totalCount"));
}
