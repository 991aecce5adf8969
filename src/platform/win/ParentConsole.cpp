#include "platform/ParentConsole.h"

#include <windows.h>

#include <cstdio>

// A desktop program has no console: output that was not redirected goes to the console it was
// started from, if any.
void ParentConsole::Attach() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}
