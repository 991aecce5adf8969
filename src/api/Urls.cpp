/*
 * Builds the service's addresses from the two hosts in the build settings. Some getters return
 * patterns with "%s" places, which FormatUrl fills from left to right; ShopGqlUrl and
 * ShopSocketUrl percent-encode the shop's id and code before handing them over.
 */
#include "api/Urls.h"

#include "platform/BuildSettings.h"

#include <QUrl>

QString GetWebUrl() {
    return QStringLiteral("https://") + BuildSettings::webHost();
}

QString GetOrderHost() {
    return BuildSettings::orderHost();
}

QString GetSocketUrl() {
    return QStringLiteral("wss://") + GetOrderHost();
}

QString GetGqlUrl() {
    return QStringLiteral("https://") + GetOrderHost() + QStringLiteral("/gql?id=%s&auth_code=%s");
}

QString GetSmsSendUrl() {
    return GetWebUrl() + QStringLiteral("/shops/login_sms_send");
}

QString GetSmsSendSubUrl() {
    return GetWebUrl() + QStringLiteral("/shops/login_sms_send_subid");
}

QString GetSmsCheckUrl() {
    return GetWebUrl() + QStringLiteral("/shops/login_sms_check");
}

QString GetSmsCheckSubUrl() {
    return GetWebUrl() + QStringLiteral("/shops/login_sms_check_subid");
}

QString GetStoreLoginUrl() {
    // redirect_url stays unencoded: the second web address follows the equals sign literally.
    return GetWebUrl() + QStringLiteral("/store/login?is_sub=%s&id=%s&auth_code=%s&redirect_url=") +
           GetWebUrl() + QStringLiteral("/store2/order/list");
}

// Goes over the pattern once, so a "%s" inside an inserted value is not filled in turn. The
// pattern "a%sb%s" with the single value "X" gives "aXb%s".
QString FormatUrl(const QString& pattern, const QStringList& values) {
    QString out;
    out.reserve(pattern.size() + 64);
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // The length is checked before i + 1 is read, so a "%" at the very end is copied as it is.
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() &&
            pattern[i + 1] == QLatin1Char('s') && next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

namespace {
QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

QString ShopGqlUrl(const QString& shopId, const QString& authCode) {
    return FormatUrl(GetGqlUrl(), {encoded(shopId), encoded(authCode)});
}

// Encoding matters in a path as well: a "/" in the id becomes "%2F" and cannot add a segment.
QString ShopSocketUrl(const QString& shopId, const QString& authCode) {
    return FormatUrl(GetSocketUrl() + QStringLiteral("/ws/shop/%s/%s/"),
                     {encoded(shopId), encoded(authCode)});
}
