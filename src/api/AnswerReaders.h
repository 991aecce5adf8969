#pragma once

#include "shared/TOrderInfo.h"
#include "shared/TShop.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The readers of the service's answers, apart from the network so that they can be tested and
// fuzzed alone. Those that raise give AnswerReadError (JsonRead.h) for an unreadable answer.

// The shop query's answer.
enum class ShopAnswer { Filled, Errors, NoName };
// Errors: the answer has "errors". NoName: data.shop.name is empty or "null". Filled: the
// server fields of shop were set. shop is changed only when Filled.
ShopAnswer ReadShopAnswer(const QString& answer, TShop& shop);

// The shopSetting mutation's answer: true unless it has "errors".
bool ReadUseStopAnswer(const QString& answer);

// data.shopOrderList.totalCount, or nothing when the answer has "errors".
std::optional<qint32> ReadCountAnswer(const QString& answer);

// One order node; raises for a missing member or an object member that is null or no object.
TOrderInfo ReadOrderNode(const QJsonObject& node);

// A sign-in answer: result, and the msg to show when result is false.
struct SmsAnswer {
    bool result = false;
    QString msg;
};
SmsAnswer ReadSmsAnswer(const QString& answer);
// A successful code check: id and auth_code, and for a sub-account id_sub and auth_code_sub,
// into a fresh record; raises when one is missing, so nothing is kept of a partial answer.
TShop ReadSmsCheckAnswer(const QString& answer, bool sub);

// The order query's answer as GetOrderInfo reads it, with its log lines: errMsg "err" for
// "errors", "결과없음" for no order, the reader's message for an unreadable answer, or the first
// order converted by OrderParse. Never raises.
TOrderInfo ReadOrderAnswer(const QString& answer);
