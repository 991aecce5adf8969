/*
 * Hashes shop id and version into a bucket, so the choice needs no stored state and repeats
 * identically.
 */
#include "update/Rollout.h"

#include "settings/IniFile.h"

#include <QCryptographicHash>

namespace Rollout {
int Bucket(const QString& shopId, const QString& version) {
    // The separator keeps ("ab", "c") and ("a", "bc") apart.
    const QByteArray digest = QCryptographicHash::hash(shopId.toUtf8() + '\n' + version.toUtf8(),
                                                       QCryptographicHash::Sha256);
    quint64 n = 0;
    // Joins the first eight digest bytes, highest first, into one number.
    for (int i = 0; i < 8; ++i)
        n = (n << 8) | quint8(digest[i]);
    return int(n % 100);
}

bool Takes(const QString& shopId, const QString& version, int share) {
    // Share 0 takes nobody, 100 everybody; bucket 25 needs at least 26.
    return Bucket(shopId, version) < share;
}

QString ShopIdIn(const QString& dataFolder) {
    return IniFile(dataFolder + QStringLiteral("/setting.ini"))
        .ReadString(QStringLiteral("SET"), QStringLiteral("ShopId"), QString());
}
} // namespace Rollout
