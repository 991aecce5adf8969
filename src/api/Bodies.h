#pragma once

#include <QString>

// Request bodies of the service's exchanges. Every body is written by the JSON writer, and
// every value placed into a GraphQL document is a properly escaped GraphQL string, so no value
// can change the query it travels in.

// text as a GraphQL string literal, quotes included.
QString GraphQlString(const QString& text);
// Letters, digits, "_" and "-" only, and not empty: the only shop ids sent unquoted.
bool IsPlainId(const QString& id);
// {"query": document}
QString GqlBody(const QString& document);

// The shop details; shopId must be a plain id (IsPlainId), otherwise the result is empty.
QString ShopQueryBody(const QString& shopId);
QString UseStopBody(bool stop);
// Orders with status ORDER or PAY, and with ORDER, PAY or WORKING.
QString WaitCountBody();
QString TotalCountBody();
// One order by its token.
QString OrderQueryBody(const QString& token);
// One page of the orders in those statuses, newest first, after the cursor of the page before
// (empty for the first).
QString OrderPageBody(const QString& status, const QString& after);
// The list form: token, status, order type and sort order.
QString OrderListBody(const QString& token, const QString& status, const QString& orderType,
                      const QString& orderBy);

// The sign-in requests: {"phone":…} and {"phone":…,"auth":…,"from":"orderpos"}.
QString SmsSendBody(const QString& phone);
QString SmsCheckBody(const QString& phone, const QString& code);
