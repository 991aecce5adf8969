#pragma once

#include <QString>

// One printed line of an order: a goods line or one of its options.
struct TItemList {
    QString name;
    qint32 price = 0;
    qint32 cnt = 0;
    bool isOtp = false;

    bool operator==(const TItemList&) const = default;
};
