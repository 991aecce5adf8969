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

// A broken or hostile service must not empty the shop's paper roll: every printed field is cut
// at kMaxFieldChars characters, and a whole receipt at kMaxReceiptBytes.
inline constexpr qsizetype kMaxFieldChars = 500;
inline constexpr qsizetype kMaxReceiptBytes = 64 * 1024;
// Cuts the printed fields (the order's, its items' names; the shop's); returns how many were cut.
int BoundReceiptFields(TOrderInfo& order);
int BoundReceiptFields(TShop& shop);
