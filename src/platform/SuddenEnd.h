#pragma once

// Ends the process at once, as a power cut or a kill would: nothing is flushed or closed.
namespace SuddenEnd {
[[noreturn]] void Now();
}
