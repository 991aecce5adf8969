/*
 * Failed events share one due time, set when the first enters an empty list, so TakeDue hands back
 * the whole batch or nothing.
 */
#include "ledger/RetryList.h"

#include <algorithm>

void TRetryList::Add(const QJsonObject& event, const QDateTime& now) {
    if (FEvents.contains(event))
        return;
    if (FEvents.isEmpty()) {
        FDue = now.addMSecs(FPauseMs);
        // Counts for the next batch, not for this one.
        FPauseMs = std::min(FPauseMs + kPauseStepMs, kPauseMaxMs);
    }
    FEvents.append(event);
}

QList<QJsonObject> TRetryList::TakeDue(const QDateTime& now) {
    if (FEvents.isEmpty() || now < FDue)
        return {};
    return std::exchange(FEvents, {});
}

void TRetryList::Printed() {
    if (FEvents.isEmpty())
        FPauseMs = kPauseStepMs;
}
