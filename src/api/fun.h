#pragma once

#include "api/HttpsPost.h"
#include "shared/TOrderInfo.h"
#include "shared/TShop.h"

#include <QJsonObject>
#include <QString>

#include <functional>

// The exchanges with the ordering service. Each lets pending events run first, traces its
// request body, posts it to the shop's GraphQL address and reports failure through its result.

// The shop record from setting.ini; with withServer also the sound paths and the shop's details
// from the service (errMsg set on failure).
TShop GetShopInfo(bool withServer);
// The service half of GetShopInfo(true): fills the server fields of shop or sets errMsg.
void GetShopDetails(TShop& shop);
// Asks the service to stop (true) or resume (false) taking orders; true when it accepted.
bool SetUseStop(const TShop& shop, bool stop);
// Orders with status ORDER or PAY; 0 on failure.
qint32 GetWaitCnt(const TShop& shop);
// Orders with status ORDER, PAY or WORKING as decimal text; "0" on failure.
QString GetTotalCnt(const TShop& shop);
// The order with this token; errMsg "err", "결과없음" or the failure's message otherwise.
// whileOnItsWay runs once the request is sent (THttpsExchange::WhileOnItsWay).
TOrderInfo GetOrderInfo(const QString& token, const TShop& shop,
                        std::function<void()> whileOnItsWay = nullptr);
// One order node of an answer converted; on failure only errMsg is set ("OrderParse err : ").
TOrderInfo OrderParse(const QJsonObject& node);
// The list form of the order query (the controller's test buttons): the answer re-serialised as
// JSON text, empty on failure.
QString GetOrderList(const TShop& shop, const QString& token, const QString& status,
                     const QString& orderType, const QString& orderBy);

// The texts of the two message boxes of these exchanges.
QString LoginFailedText();
QString ConnectionFailedText();
