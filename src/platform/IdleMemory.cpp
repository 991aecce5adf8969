/*
 * A timer in the owner's event loop drops the resident pages of mapped font files and then trims
 * the heap, first after five seconds and then once a minute.
 */
#include "platform/IdleMemory.h"

#include <QTimer>

#include <malloc.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
bool isFontFile(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return false;
    for (const char* ext : {".ttf", ".otf", ".ttc"})
        if (strcasecmp(dot, ext) == 0)
            return true;
    return false;
}
} // namespace

IdleMemory::IdleMemory(QObject* parent) : QObject(parent) {
    timer = new QTimer(this);
    timer->setInterval(kFirstMs);
    connect(timer, &QTimer::timeout, this, [this] {
        ReleaseFontPages();
        ReleaseFreeHeap();
        // A new interval restarts a running timer, so the first tick moves it from 5 s to 60 s;
        // later ticks set the same value again.
        timer->setInterval(kEveryMs);
    });
    timer->start();
}

int IdleMemory::ReleaseFontPages() {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return 0;
    int released = 0;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        int pathAt = 0;
        // The suppressed fields and %n do not count, so 3 is a full match. pathAt stays 0 when the
        // scan stops before the path column.
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, perms, &pathAt) < 3 ||
            pathAt <= 0)
            continue;
        char* path = line + pathAt;
        path[std::strcspn(path, "\n")] = '\0';
        // Only what nobody can have written: a read-only private file mapping reads the same
        // bytes from the file again.
        if (std::strcmp(perms, "r--p") != 0 || path[0] != '/' || !isFontFile(path))
            continue;
        if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
            ++released;
    }
    std::fclose(maps);
    return released;
}

void IdleMemory::ReleaseFreeHeap() {
    malloc_trim(0);
}
