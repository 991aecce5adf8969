#include "platform/SystemNetworkWatch.h"

#include <QNetworkInformation>
#include <QTimer>

#include <atomic>

namespace {
std::atomic<INetworkWatch*> installed{nullptr};
} // namespace

INetworkWatch* INetworkWatch::instance() {
    static INetworkWatch* silent = new INetworkWatch;
    INetworkWatch* watch = installed.load();
    return watch ? watch : silent;
}

void INetworkWatch::setInstance(INetworkWatch* watch) {
    installed.store(watch);
}

SystemNetworkWatch::SystemNetworkWatch(QObject* parent) : INetworkWatch(parent) {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability r) {
                    if (r == QNetworkInformation::Reachability::Online)
                        emit networkUp();
                });
    }
    monotonic.start();
    lastWall = QDateTime::currentDateTimeUtc();
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SystemNetworkWatch::tick);
    timer->start(kTickMs);
}

void SystemNetworkWatch::tick() {
    // The monotonic clock stops while the machine sleeps; the wall clock does not.
    const QDateTime wall = QDateTime::currentDateTimeUtc();
    const qint64 slept = lastWall.msecsTo(wall) - (monotonic.elapsed() - lastMonotonic);
    lastWall = wall;
    lastMonotonic = monotonic.elapsed();
    if (slept > kJumpMs)
        emit networkUp();
}
