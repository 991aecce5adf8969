#include "platform/SystemNetworkWatch.h"

#include <QTimer>

#include <atomic>

// Windows: the resume from sleep (a jump of the wall clock against the monotonic one) is what is
// watched; the network list manager's notifications would come with the desktop services.
namespace {
std::atomic<INetworkWatch*> installed{nullptr};
}

INetworkWatch* INetworkWatch::instance() {
    static INetworkWatch* silent = new INetworkWatch;
    INetworkWatch* watch = installed.load();
    return watch ? watch : silent;
}

void INetworkWatch::setInstance(INetworkWatch* watch) {
    installed.store(watch);
}

SystemNetworkWatch::SystemNetworkWatch(QObject* parent) : INetworkWatch(parent) {
    monotonic.start();
    lastWall = QDateTime::currentDateTimeUtc();
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SystemNetworkWatch::tick);
    timer->start(kTickMs);
}

SystemNetworkWatch::~SystemNetworkWatch() = default;

void SystemNetworkWatch::openNetlink() {}

void SystemNetworkWatch::requestNextDump() {}

void SystemNetworkWatch::readNetlink() {}

void SystemNetworkWatch::tick() {
    const QDateTime wall = QDateTime::currentDateTimeUtc();
    const qint64 slept = lastWall.msecsTo(wall) - (monotonic.elapsed() - lastMonotonic);
    lastWall = wall;
    lastMonotonic = monotonic.elapsed();
    if (slept > kJumpMs)
        emit networkUp();
}
