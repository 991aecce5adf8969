/*
 * Reads the two answers of the SMS sign-in: the outcome of asking for a message, and the ids and
 * codes that a check returns, put into a new shop record.
 */
#include "api/AnswerReaders.h"
#include "api/JsonRead.h"

using namespace JsonRead;

SmsAnswer ReadSmsAnswer(const QString& answer) {
    const QJsonObject root = Answer(answer);
    SmsAnswer out;
    out.result = Bool(root, QStringLiteral("result"));
    if (!out.result)
        out.msg = Text(root, QStringLiteral("msg"));
    return out;
}

TShop ReadSmsCheckAnswer(const QString& answer, bool sub) {
    const QJsonObject root = Answer(answer);
    TShop shop;
    shop.ShopId = Text(root, QStringLiteral("id"));
    shop.AuthCode = Text(root, QStringLiteral("auth_code"));
    // Without sub, both sub fields keep the values of a new record.
    if (sub) {
        shop.ShopIdSub = Text(root, QStringLiteral("id_sub"));
        shop.AuthCodeSub = Text(root, QStringLiteral("auth_code_sub"));
    }
    return shop;
}
