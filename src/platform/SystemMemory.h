#pragma once

// The machine's memory figures for the error reports, in bytes (0 when unknown).
namespace SystemMemory {
struct Figures {
    double freePhys = 0, freeVirt = 0, totalPhys = 0, totalVirt = 0;
};
Figures Read();
} // namespace SystemMemory
