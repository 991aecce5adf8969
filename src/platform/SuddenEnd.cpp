/*
 * Raises SIGKILL, which no handler can catch; abort() only backs [[noreturn]].
 */
#include "platform/SuddenEnd.h"

#include <csignal>
#include <cstdlib>

void SuddenEnd::Now() {
    std::raise(SIGKILL);
    std::abort();
}
