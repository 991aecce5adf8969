#pragma once

#include "shared/TOrderInfo.h"
#include "shared/TShop.h"

// A small shop and order for the printer tests; what matters is that they make a receipt.
TShop shopOn(const QString& printer);
TOrderInfo order();
