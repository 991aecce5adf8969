#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

// Orders whose fetch or print failed, tried again together once their pause is over: 30 s
// after the first failure, then 60 s, ... at most 5 minutes apart, back to 30 s once a
// receipt prints again. Their records say "waiting for a retry", so a restart retries them too.
class TRetryList {
public:
    static constexpr int kPauseStepMs = 30000;
    static constexpr int kPauseMaxMs = 300000;

    // Keeps the event for the next try (once); the first one starts the pause.
    void Add(const QJsonObject& event, const QDateTime& now);
    // The events whose try is due, taken from the list; none before the pause is over.
    QList<QJsonObject> TakeDue(const QDateTime& now);
    // A receipt printed: the next failure waits the short pause again.
    void Printed();
    bool isEmpty() const { return FEvents.isEmpty(); }
    int PauseMs() const { return FPauseMs; }

private:
    QList<QJsonObject> FEvents;
    QDateTime FDue;
    int FPauseMs = kPauseStepMs;
};
