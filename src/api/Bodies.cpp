/*
 * Builds the bodies of the requests to the ordering service as text; sending them is left to the
 * caller. Most are GraphQL: a value from outside becomes a string literal through GraphQlString,
 * and GqlBody then wraps the whole document in JSON, which escapes it a second time. The shop id
 * is the exception, standing bare in its document after IsPlainId has checked it. The two SMS
 * bodies are plain JSON without a GraphQL document.
 */
#include "api/Bodies.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The fields of an order node, as the receipt needs them.
const QString kOrderFields = QStringLiteral(
    "{ edges { node { no token status member { phone } payAt visitAt orderType shipAddr1 "
    "shipAddr2 commentShop commentShip price priceGoods priceShip priceDiscount coupon { coupon { "
    "name burdenType } } payinfo { payMethod status setting { pg pgName } } items { price count "
    "goods { name price } pickOptions { option { name } items { name price } } } } } } }");

QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

// Returns the text with its surrounding quotes, so callers add none. In a GraphQL body both layers
// of escaping are needed: a"b becomes "a\"b" here and \"a\\\"b\" once GqlBody has put it into
// JSON.
QString GraphQlString(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Only ASCII letters, digits, _ and - pass. The ranges are spelled out because QChar's own letter
// test would let in other scripts as well. An empty id fails, since it would leave the argument
// without a value.
bool IsPlainId(const QString& id) {
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              u == '_' || u == '-'))
            return false;
    }
    return true;
}

QString GqlBody(const QString& document) {
    return compact(QJsonObject{{QStringLiteral("query"), document}});
}

// The id goes in without quotes, so escaping cannot help, and a space, quote or brace would change
// the query itself. For such an id the body is empty, which no other body builder here returns; a
// caller has to expect it.
QString ShopQueryBody(const QString& shopId) {
    if (!IsPlainId(shopId))
        return {};
    return GqlBody(QStringLiteral("{ shop(shopId: ") + shopId +
                   QStringLiteral(") { name tel bizNum ownerName addr1 addr2 useStop "
                                  "deliveryMessage origin affiliate } }"));
}

QString UseStopBody(bool stop) {
    return GqlBody(QStringLiteral("mutation { shopSetting(useStop: ") +
                   (stop ? QStringLiteral("true") : QStringLiteral("false")) +
                   QStringLiteral(") { result msg } }"));
}

// The statuses are one string with commas, not a GraphQL list. TotalCountBody differs only in
// adding WORKING, and ReadCountAnswer reads the totalCount of the answer.
QString WaitCountBody() {
    return GqlBody(QStringLiteral("{ shopOrderList(status: \"ORDER,PAY\") { totalCount } }"));
}

QString TotalCountBody() {
    return GqlBody(
        QStringLiteral("{ shopOrderList(status: \"ORDER,PAY,WORKING\") { totalCount } }"));
}

// The document's first brace has no partner in this method: kOrderFields ends with one closing
// brace more than it opens. Whoever edits the field list must keep that last brace.
QString OrderQueryBody(const QString& token) {
    return GqlBody(QStringLiteral("{ shopOrderList (token: ") + GraphQlString(token) +
                   QStringLiteral(") ") + kOrderFields);
}

// An empty after asks for the first page and leaves the argument out. For the next page, after is
// the endCursor of the answer before, as long as hasNextPage is true.
QString OrderPageBody(const QString& status, const QString& after) {
    QString args = QStringLiteral("status:") + GraphQlString(status) +
                   QStringLiteral(",orderBy:\"order_desc\"");
    if (!after.isEmpty())
        args += QStringLiteral(",after:") + GraphQlString(after);
    // kOrderFields opens the selection with "{ edges": the page's place goes in front.
    return GqlBody(QStringLiteral("{ shopOrderList (") + args +
                   QStringLiteral(") { totalCount pageInfo { hasNextPage endCursor } ") +
                   kOrderFields.mid(2));
}

// Unlike OrderPageBody, an empty argument is not left out but sent as "".
QString OrderListBody(const QString& token, const QString& status, const QString& orderType,
                      const QString& orderBy) {
    return GqlBody(QStringLiteral("{ shopOrderList (token:") + GraphQlString(token) +
                   QStringLiteral(",status:") + GraphQlString(status) +
                   QStringLiteral(",orderType:") + GraphQlString(orderType) +
                   QStringLiteral(",orderBy:") + GraphQlString(orderBy) + QStringLiteral(") ") +
                   kOrderFields);
}

QString SmsSendBody(const QString& phone) {
    return compact(QJsonObject{{QStringLiteral("phone"), phone}});
}

// The order stays phone, auth, from; sorted by name it would be auth, from, phone. The values are
// escaped once only, as this text does not go through GqlBody.
QString SmsCheckBody(const QString& phone, const QString& code) {
    // Written member by member: QJsonObject would sort them by name. A GraphQL string literal
    // is a JSON one as well.
    return QStringLiteral("{\"phone\":") + GraphQlString(phone) + QStringLiteral(",\"auth\":") +
           GraphQlString(code) + QStringLiteral(",\"from\":\"orderpos\"}");
}
