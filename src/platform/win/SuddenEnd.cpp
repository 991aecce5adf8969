/*
 * Ends the process at once with code 9, skipping destructors.
 */
#include "platform/SuddenEnd.h"

#include <windows.h>

#include <cstdlib>

void SuddenEnd::Now() {
    TerminateProcess(GetCurrentProcess(), 9);
    std::abort();
}
