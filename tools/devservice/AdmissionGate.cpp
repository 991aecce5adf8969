#include "AdmissionGate.h"

#include <algorithm>
#include <cmath>

namespace {
// A place not taken within this time is given up (the shop went elsewhere or was switched off).
constexpr double kPlaceKeptMs = 15 * 60 * 1000;
} // namespace

void AdmissionGate::SetLimit(int perSecond) {
    FPerSecond = std::max(0, perSecond);
    FTokens = FPerSecond;
    FRefilledMs = 0;
    FQueueEndMs = 0;
    FPlaces.clear();
}

int AdmissionGate::Ask(const QString& shop, qint64 nowMs) {
    if (FPerSecond <= 0)
        return 0;
    if (nowMs > FRefilledMs) {
        FTokens = std::min<double>(FPerSecond,
                                   FTokens + double(nowMs - FRefilledMs) * FPerSecond / 1000.0);
        FRefilledMs = nowMs;
    }
    const auto place = FPlaces.constFind(shop);
    if (place != FPlaces.constEnd()) {
        const double at = place.value();
        if (at <= nowMs || nowMs - at > kPlaceKeptMs) {
            // Its place has come: the capacity was kept for it.
            FPlaces.erase(place);
            FTokens -= 1;
            return 0;
        }
        return std::max(1, int(std::ceil((at - nowMs) / 1000.0)));
    }
    if (FTokens >= 1 && FQueueEndMs <= nowMs) {
        FTokens -= 1;
        return 0;
    }
    FQueueEndMs = std::max<double>(FQueueEndMs, double(nowMs)) + 1000.0 / FPerSecond;
    if (FPlaces.size() > 1000000)
        FPlaces.removeIf([nowMs](const QHash<QString, double>::iterator it) {
            return nowMs - it.value() > kPlaceKeptMs;
        });
    FPlaces.insert(shop, FQueueEndMs);
    return std::max(1, int(std::ceil((FQueueEndMs - nowMs) / 1000.0)));
}
