#pragma once

#include "shared/TOrderInfo.h"
#include "shared/TShop.h"

#include <QString>

// Text from an order answer or the shop record goes onto the printer between the receipt's
// own ESC/POS commands, so it must not carry commands of its own: CR LF and a lone CR become
// LF, TAB becomes a space, and every other control character (C0 but LF, and DEL) is dropped.
QString CleanReceiptText(const QString& text);
void CleanReceiptText(TOrderInfo& order);
void CleanReceiptText(TShop& shop);
