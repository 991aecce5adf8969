/*
 * Reads the whole file in one pass, collecting the raw values first, because the free and virtual
 * figures each combine several lines.
 */
#include "platform/SystemMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

// From /proc/meminfo; virtual memory is the physical and the swap together.
SystemMemory::Figures SystemMemory::Read() {
    QFile f(QStringLiteral("/proc/meminfo"));
    Figures m;
    if (!f.open(QIODevice::ReadOnly))
        return m;
    double memFree = 0, memAvail = -1, swapTotal = 0, swapFree = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        // The file counts in units of 1024 bytes: "MemTotal: 2048 kB" splits into three parts and
        // gives 2097152.
        const double kb = parts[1].toDouble() * 1024.0;
        if (parts[0] == "MemTotal:")
            m.totalPhys = kb;
        else if (parts[0] == "MemFree:")
            memFree = kb;
        else if (parts[0] == "MemAvailable:")
            memAvail = kb;
        else if (parts[0] == "SwapTotal:")
            swapTotal = kb;
        else if (parts[0] == "SwapFree:")
            swapFree = kb;
    }
    // -1 marks a kernel that reports no MemAvailable; MemFree then stands in, though it leaves out
    // reclaimable cache.
    m.freePhys = memAvail >= 0 ? memAvail : memFree;
    m.totalVirt = m.totalPhys + swapTotal;
    m.freeVirt = m.freePhys + swapFree;
    return m;
}
