#pragma once

#include <QString>

// The signed-in shop: settings from setting.ini plus the details the service returns.
struct TShop {
    QString ShopId;
    QString ShopIdSub;
    QString AuthCode;
    QString AuthCodeSub;
    QString LoginPhone;
    QString LoginSmsPw;
    bool AutoLogin = false;
    bool isAdmin = false;
    bool IconTop = false;
    QString PrinterName;
    QString SoundFile_D;
    QString SoundFile_T;
    QString SoundFile_S;
    qint32 Sound_Repeat = 0;
    QString shopName;
    QString tel;
    QString biznum;
    QString ownerName;
    QString addr1;
    QString addr2;
    bool useStop = false;
    QString deliveryMessage;
    QString origin;
    bool useOrigin = false;
    QString affiliate;
    QString errMsg;
    // Set with errMsg when the shop query could not reach the service at all (no network,
    // refused, reset, time-out), as opposed to an answer that refused or could not be read.
    bool unreachable = false;
    // The wait a 429 or 503 to the shop query asked for (ms), -1 when none.
    qint64 retryAfterMs = -1;

    bool operator==(const TShop&) const = default;
};
