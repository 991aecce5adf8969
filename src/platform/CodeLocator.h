#pragma once

#include "platform/ExceptionInfo.h"
#include "platform/ExceptionLocation.h"

#include <cstdint>
#include <vector>

// Function, source file and line of code addresses, from the binaries' debug information.
class CodeLocator {
public:
    // An address of the running process.
    static ExceptionLocation Locate(std::uintptr_t address);
    // The exception's frames, innermost first; for a crash of an earlier run, looked up in the
    // binaries that run had loaded.
    static std::vector<ExceptionLocation> Locate(const ExceptionInfo& info);
};
