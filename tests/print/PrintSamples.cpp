#include "PrintSamples.h"

TShop shopOn(const QString& printer) {
    TShop s;
    s.PrinterName = printer;
    s.affiliate = QStringLiteral("Aff");
    s.shopName = QStringLiteral("가게");
    s.tel = QStringLiteral("02-1");
    return s;
}

TOrderInfo order() {
    TOrderInfo o;
    o.no = QStringLiteral("0042");
    o.orderType = QStringLiteral("SHOP");
    o.visitAt = QStringLiteral("2024-01-02 12:30:00");
    o.item = {{QStringLiteral("떡볶이"), 9000, 2, false}};
    o.totalPrice = 9000;
    o.payMethod = QStringLiteral("C");
    return o;
}
