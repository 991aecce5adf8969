/*
 * Turns message bytes into text, decoding first because hasError covers only bytes already
 * converted.
 */
#include "api/OrderEvent.h"

#include <QStringDecoder>

std::optional<QString> OrderEventText(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    if (text.isEmpty() || decoder.hasError())
        return std::nullopt;
    return text;
}
