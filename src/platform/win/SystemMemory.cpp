#include "platform/SystemMemory.h"

#include <windows.h>

// GlobalMemoryStatusEx; virtual memory is the commit limit (physical and page file together).
SystemMemory::Figures SystemMemory::Read() {
    Figures m;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return m;
    m.freePhys = double(status.ullAvailPhys);
    m.totalPhys = double(status.ullTotalPhys);
    m.freeVirt = double(status.ullAvailPageFile);
    m.totalVirt = double(status.ullTotalPageFile);
    return m;
}
