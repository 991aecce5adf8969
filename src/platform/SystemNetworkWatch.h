#pragma once

#include "platform/INetworkWatch.h"

#include <QDateTime>
#include <QElapsedTimer>

class QTimer;

// The desktop's signals: the network-information backend (NetworkManager) going online where
// one exists, and a jump of the wall clock against the monotonic one, which is what a resume
// from suspend looks like.
class SystemNetworkWatch : public INetworkWatch {
    Q_OBJECT
public:
    static constexpr int kTickMs = 5000;
    // A tick that comes this much later than due means the machine was asleep.
    static constexpr qint64 kJumpMs = 30000;

    explicit SystemNetworkWatch(QObject* parent = nullptr);

private:
    void tick();

    QTimer* timer = nullptr;
    QElapsedTimer monotonic;
    QDateTime lastWall;
    qint64 lastMonotonic = 0;
};
