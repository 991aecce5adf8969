#pragma once

#include "shared/TItemList.h"

#include <QList>
#include <QString>

// One order as fetched from the service; errMsg is empty on success.
struct TOrderInfo {
    QString no;
    QString orderStatus;
    QString memberPhone;
    QString payAt;
    QString visitAt;
    qint32 totalPrice = 0;
    qint32 priceGoods = 0;
    qint32 priceShip = 0;
    qint32 priceDiscount = 0;
    // A coupon was used; its name may still be empty.
    bool hasCoupon = false;
    QString CouponName;
    QString CouponType;
    QString payStatus;
    QString payPg;
    QString payPgName;
    QString payMethod;
    QString orderType;
    QString shipAddr1;
    QString shipAddr2;
    QString commentShop;
    QString commentShip;
    QList<TItemList> item;
    QString errMsg;

    bool operator==(const TOrderInfo&) const = default;
};
