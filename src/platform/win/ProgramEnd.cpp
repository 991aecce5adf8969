#include "platform/ProgramEnd.h"

#include <windows.h>

#include <cstdio>

// Everything of ours is closed by now (windows, ports, the ledger, the settings). Under Wine 8
// (and possibly Windows) a process that ran the program's threads can stop for good in the C++
// runtime DLL's DLL_PROCESS_DETACH, on a lock a thread ended by the exit still holds; the
// process ends here instead, without the DLLs' detach, so a second copy or the installer never
// waits on it.
int ProgramEnd::Finish(int status) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
    return status;
}
