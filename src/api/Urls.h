#pragma once

#include <QString>
#include <QStringList>

// The service's addresses. The web addresses use the web host, the GraphQL endpoint and the
// order socket the order-socket host; both hosts are build settings. Patterns keep their "%s"
// places for the callers to fill in order.
QString GetWebUrl();
QString GetOrderHost();
QString GetSocketUrl();
QString GetGqlUrl();
QString GetSmsSendUrl();
QString GetSmsSendSubUrl();
QString GetSmsCheckUrl();
QString GetSmsCheckSubUrl();
QString GetStoreLoginUrl();

// Fills the "%s" places of pattern with values, in order; missing values leave "%s".
QString FormatUrl(const QString& pattern, const QStringList& values);

// The GraphQL address of a shop. Id and code are percent-encoded, so neither can add or change
// query parameters; plain values (letters, digits, "-", "_") go in unchanged.
QString ShopGqlUrl(const QString& shopId, const QString& authCode);
// The order socket address "/ws/shop/<id>/<code>/" of a shop, both parts percent-encoded.
QString ShopSocketUrl(const QString& shopId, const QString& authCode);
