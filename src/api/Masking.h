#pragma once

#include <QString>

// Access codes and the sign-in phone number never reach a log in the clear. Each function replaces
// the secret values with
// "****" and leaves the rest of the text as it was.

// The auth_code (and auth_code_sub) query values of addresses, and the code part of the order
// socket path "/ws/shop/<id>/<code>/".
QString MaskUrl(const QString& text);
// The values of the JSON members "auth_code" and "auth_code_sub", "auth" (the SMS code of a
// sign-in body) and "phone" (the shop owner's mobile number in the same bodies).
QString MaskAnswer(const QString& text);
// Both of the above: for any line that may hold an address or an answer.
QString MaskSecrets(const QString& text);
