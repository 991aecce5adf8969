#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP end the program through its event loop (never inside the signal
// handler), so the single-instance lock and open ports are released normally.
namespace TerminationSignals {
void install(std::function<void()> onSignal);
}
