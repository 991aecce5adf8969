#pragma once

#include "shared/TOrderInfo.h"
#include "shared/TShop.h"

// The order and shop of tests/data/receipt (order-node.json, shop.json), as the program holds
// them: the receipt tests compare what is made from them.
TOrderInfo FixtureOrder();
TShop FixtureShop();
