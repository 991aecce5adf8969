/*
 * Signals networkUp() from two sources. A netlink socket reports changes to links, addresses and
 * routes, which pass through a settling timer; a periodic tick compares two clocks and reports a
 * resume from sleep at once. The socket is first asked for the present state, one kind after
 * another, so that later changes can be told from what was already there. If the socket cannot be
 * set up, the tick works alone.
 */
#include "platform/SystemNetworkWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {
std::atomic<INetworkWatch*> installed{nullptr};

// What is there at start, so that only a change is news afterwards.
constexpr int kDumps[] = {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE};
} // namespace

INetworkWatch* INetworkWatch::instance() {
    // Never deleted, so callers during program exit still find it.
    static INetworkWatch* silent = new INetworkWatch;
    INetworkWatch* watch = installed.load();
    return watch ? watch : silent;
}

void INetworkWatch::setInstance(INetworkWatch* watch) {
    installed.store(watch);
}

SystemNetworkWatch::SystemNetworkWatch(QObject* parent) : INetworkWatch(parent) {
    settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMs);
    connect(settle, &QTimer::timeout, this, &INetworkWatch::networkUp);
    openNetlink();

    // Both clocks get their starting point here, before the first tick compares them.
    monotonic.start();
    lastWall = QDateTime::currentDateTimeUtc();
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SystemNetworkWatch::tick);
    timer->start(kTickMs);
}

SystemNetworkWatch::~SystemNetworkWatch() {
    // The notifier goes before its descriptor.
    delete notifier;
    if (netlink >= 0)
        ::close(netlink);
}

void SystemNetworkWatch::openNetlink() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Joining the groups before asking for the dumps leaves no gap: a change made during a dump is
    // still notified.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        qWarning("SystemNetworkWatch : no route notifications (%s); only a resume from suspend "
                 "is seen",
                 std::strerror(error));
        return;
    }
    netlink = fd;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SystemNetworkWatch::readNetlink);
    requestNextDump();
}

// Called once at start and again after each dump ends, as a netlink socket runs one dump at a
// time. The counter both picks the kind and numbers the request: at 0 it asks for RTM_GETLINK with
// sequence 1, and at 3 nothing is left to ask.
void SystemNetworkWatch::requestNextDump() {
    if (dumpsAsked >= int(std::size(kDumps)))
        return;
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = kDumps[dumpsAsked];
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++dumpsAsked;
    request.body.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // Without the dump, the first notification of something already there counts as news once.
    if (::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        dumpsAsked = int(std::size(kDumps));
}

void SystemNetworkWatch::readNetlink() {
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(netlink, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped notifications it could not queue: something changed, and what
            // was known may be stale.
            if (errno == ENOBUFS) {
                news = NetlinkNews();
                if (!settle->isActive())
                    settle->start();
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                qWarning("SystemNetworkWatch : route notifications end (%s)", std::strerror(errno));
                // A socket with a lasting error could keep waking the notifier; the tick goes on
                // without it.
                notifier->setEnabled(false);
            }
            return;
        }
        // Only the kernel's messages; another process may send to this socket too.
        if (fromLength != sizeof from || from.nl_pid != 0)
            continue;
        const NetlinkNews::Seen seen = news.Read(QByteArrayView(buffer, n));
        // A running timer is not restarted, so a burst gives one signal and steady changes cannot
        // put it off forever.
        if (seen.news && !settle->isActive())
            settle->start();
        if (seen.dumpEnded)
            requestNextDump();
    }
}

void SystemNetworkWatch::tick() {
    // The monotonic clock stops while the machine sleeps; the wall clock does not.
    const QDateTime wall = QDateTime::currentDateTimeUtc();
    // Wall time passed less waking time passed: 600000 ms against 5000 ms gives 595000 ms asleep.
    // Setting the wall clock forward looks the same as sleep; setting it back gives a negative
    // number.
    const qint64 slept = lastWall.msecsTo(wall) - (monotonic.elapsed() - lastMonotonic);
    lastWall = wall;
    lastMonotonic = monotonic.elapsed();
    if (slept > kJumpMs)
        emit networkUp();
}
