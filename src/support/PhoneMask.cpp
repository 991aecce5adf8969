#include "support/PhoneMask.h"

#include <QRegularExpression>

QString MaskPhoneNumbers(const QString& text) {
    // Not inside a longer run of digits: order numbers and amounts stay readable.
    static const QRegularExpression number(
        QStringLiteral("(?<![0-9])0[0-9]{1,2}-?[0-9]{3,4}-?[0-9]{4}(?![0-9])"));
    QString out = text;
    out.replace(number, QStringLiteral("****"));
    return out;
}
