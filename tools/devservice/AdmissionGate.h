#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// The service's admission limit: at most n new order sockets a second. A connection beyond it is
// given the next free place in a queue of one place every 1/n s and told when that place comes
// (503 with Retry-After, whole seconds); a shop that comes back at or after its place is let in,
// while one that comes early, or a newcomer while a queue stands, is sent to wait again. So those
// waiting are spread over the seconds the queue needs instead of meeting again in one second.
// The fleet model (bench/fleet) runs this same class.
class AdmissionGate {
public:
    explicit AdmissionGate(int perSecond = 0) { SetLimit(perSecond); }
    // 0: no limit.
    void SetLimit(int perSecond);
    int Limit() const { return FPerSecond; }
    // The shop (its id) asks at nowMs: 0 when admitted, otherwise the Retry-After in seconds.
    int Ask(const QString& shop, qint64 nowMs);

private:
    int FPerSecond = 0;
    double FTokens = 0;
    qint64 FRefilledMs = 0;
    // The last place handed out, in ms.
    double FQueueEndMs = 0;
    // The place each waiting shop was given.
    QHash<QString, double> FPlaces;
};
