#pragma once

#include "common/PtyPair.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// The receipt printer: everything the program writes to the slave, collected from the master
// by a thread of its own so the program never waits on a full line.
class PrinterTap {
public:
    PrinterTap();
    ~PrinterTap();
    PrinterTap(const PrinterTap&) = delete;
    PrinterTap& operator=(const PrinterTap&) = delete;

    bool ok() const { return pty.ok(); }
    QString device() const { return pty.slavePath(); }
    // What it printed: the program's status requests are not part of it.
    QByteArray bytes() const;

private:
    PtyPair pty;
    std::thread reader;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    QByteArray received;
};
