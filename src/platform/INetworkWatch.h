#pragma once

#include <QObject>

// Tells when the network may be back: it came up, or the machine woke from suspend. The
// program then checks its connection at once instead of waiting for the next scheduled check.
class INetworkWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The installed watch; a silent one (tests emit its signal) when none is set.
    static INetworkWatch* instance();
    static void setInstance(INetworkWatch* watch);

signals:
    void networkUp();
};
