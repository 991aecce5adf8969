/*
 * Masks secrets with three passes: addresses, JSON members, then phone numbers. Each pattern here
 * captures the text before the value, so the replacement can put it back.
 */
#include "api/Masking.h"

#include "support/PhoneMask.h"

#include <QRegularExpression>

namespace {
const QString kMask = QStringLiteral("****");

// Possessive quantifiers keep the patterns linear on long answers.
const QRegularExpression& queryValue() {
    // The value ends at the next parameter, fragment, space or quote: "?auth_code=ab1&x=2" becomes
    // "?auth_code=****&x=2".
    static const QRegularExpression re(QStringLiteral("([?&]auth_code(?:_sub)?=)[^&#\\s\"']++"));
    return re;
}

const QRegularExpression& socketPath() {
    static const QRegularExpression re(QStringLiteral("(/ws/shop/[^/\\s?#]*+/)[^/\\s?#\"']++"));
    return re;
}

const QRegularExpression& jsonMember() {
    // The string branch steps over escaped quotes, so a value is not cut short at one. A bare
    // number is matched too and becomes the quoted "****".
    static const QRegularExpression re(
        QStringLiteral("(\"(?:auth(?:_code(?:_sub)?)?|phone)\"\\s*+:\\s*+)(?:\"[^\"\\\\]*+(?:\\\\.["
                       "^\"\\\\]*+)*+\"|"
                       "-?[0-9][0-9.eE+-]*+)"));
    return re;
}
} // namespace

QString MaskUrl(const QString& text) {
    QString out = text;
    out.replace(queryValue(), QStringLiteral("\\1") + kMask);
    out.replace(socketPath(), QStringLiteral("\\1") + kMask);
    return out;
}

QString MaskAnswer(const QString& text) {
    QString out = text;
    out.replace(jsonMember(), QStringLiteral("\\1\"") + kMask + QStringLiteral("\""));
    return out;
}

QString MaskSecrets(const QString& text) {
    return MaskPhoneNumbers(MaskAnswer(MaskUrl(text)));
}
