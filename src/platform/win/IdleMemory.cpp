#include "platform/IdleMemory.h"

#include <QTimer>

#include <malloc.h>

IdleMemory::IdleMemory(QObject* parent) : QObject(parent) {
    timer = new QTimer(this);
    timer->setInterval(kFirstMs);
    connect(timer, &QTimer::timeout, this, [this] {
        ReleaseFontPages();
        ReleaseFreeHeap();
        timer->setInterval(kEveryMs);
    });
    timer->start();
}

// Windows reads fonts through its own font cache: no mappings of ours to release.
int IdleMemory::ReleaseFontPages() {
    return 0;
}

void IdleMemory::ReleaseFreeHeap() {
    _heapmin();
}
