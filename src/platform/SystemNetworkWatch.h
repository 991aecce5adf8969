#pragma once

#include "platform/INetworkWatch.h"
#include "platform/NetlinkNews.h"

#include <QDateTime>
#include <QElapsedTimer>

class QSocketNotifier;
class QTimer;

// The kernel's own route and link notifications (an rtnetlink socket read on the UI thread,
// never waiting): a default route, a link that starts running or a new global address may
// bring the network back. And a jump of the wall clock against the monotonic one, which is what
// a resume from suspend looks like. Without the socket only the jump is seen.
class SystemNetworkWatch : public INetworkWatch {
    Q_OBJECT
public:
    static constexpr int kTickMs = 5000;
    // A tick that comes this much later than due means the machine was asleep.
    static constexpr qint64 kJumpMs = 30000;
    // A link coming up sends a burst of messages; they make one signal this long after the
    // first.
    static constexpr int kSettleMs = 1000;

    explicit SystemNetworkWatch(QObject* parent = nullptr);
    ~SystemNetworkWatch() override;

private:
    void tick();
    void openNetlink();
    void readNetlink();
    // Asks the kernel for what is there already, one kind after the other.
    void requestNextDump();

    QTimer* timer = nullptr;
    QElapsedTimer monotonic;
    QDateTime lastWall;
    qint64 lastMonotonic = 0;

    int netlink = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* settle = nullptr;
    NetlinkNews news;
    int dumpsAsked = 0;
};
