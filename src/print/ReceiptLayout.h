#pragma once

#include "shared/TOrderInfo.h"
#include "shared/TShop.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The receipt in ESC/POS form with CP949 text: the order receipt, the test receipt and the
// plain-text form of the order receipt for the trace. Every text of the order and the shop is
// cleaned of control characters first (ReceiptText.h).
QByteArray MakeOrderReceipt(TOrderInfo order, TShop shop);
QByteArray MakeTestReceipt(TShop shop);
// One trace entry per line of the plain-text receipt.
void LogOrderReceipt(TOrderInfo order, TShop shop);
// The lines LogOrderReceipt writes.
QStringList OrderReceiptLines(TOrderInfo order, TShop shop);
// The test receipt's lines without control sequences (previews).
QStringList TestReceiptLines(TShop shop);

// Amount right-aligned in 10 characters with thousands grouped by ",".
QString PriceColumn(qint32 value);
// Count right-aligned in 3 characters; three spaces for 0.
QString CountColumn(qint32 count);
// The time of "date time": the second piece when split at spaces.
QString TimePart(const QString& text);
