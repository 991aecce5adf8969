#include "api/ServiceClock.h"

#include "api/HttpDate.h"
#include "platform/IClock.h"
#include "support/ErrorManager.h"

#include <atomic>

namespace {
// The one fact kept across exchanges; the worker thread's exchanges observe too.
std::atomic<qint64> skewMs{0};
std::atomic<bool> noted{false};
} // namespace

void TServiceClock::Observe(const QByteArray& dateHeader) {
    if (dateHeader.isEmpty())
        return;
    const QDateTime service = HttpDate::Parse(dateHeader);
    if (!service.isValid())
        return;
    const qint64 skew = IClock::instance()->now().msecsTo(service);
    // The header counts whole seconds: a skew under one is noise.
    skewMs = std::abs(skew) < 1000 ? 0 : skew;
    if (std::abs(skew) > kSkewNoteMs && !noted.exchange(true))
        TErrorManager::LogAndTrace(
            QStringLiteral("ServiceClock : the PC's clock is %1 s off the service's; the "
                           "service's is used for missed orders")
                .arg(-skew / 1000));
}

QDateTime TServiceClock::Now() {
    return IClock::instance()->now().toUTC().addMSecs(skewMs);
}

qint64 TServiceClock::SkewMs() {
    return skewMs;
}

void TServiceClock::Reset() {
    skewMs = 0;
    noted = false;
}
