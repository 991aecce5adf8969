#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct CrashModules;

// One exception as the tracker saw it when it was raised (or, for a crash of an earlier run,
// as the crash file recorded it).
struct ExceptionInfo {
    // Demangled type name ("ZeroDivideError", "std::out_of_range", "int"); the signal name for
    // a fatal signal ("SIGSEGV").
    QString className;
    // what() of an object derived from std::exception; a description for a fatal signal.
    QString message;
    bool hasMessage = false;
    // Raised by the operating system (a fatal signal).
    bool isOS = false;
    // The raise address: the return point in the throwing code, or the faulting instruction.
    std::uintptr_t address = 0;
    // Code addresses of the throwing thread's frames, innermost (the thrower) first, each
    // ready for lookup (inside the call instruction, or the faulting instruction itself).
    std::vector<std::uintptr_t> frames;
    // Text saved with a crash (the shop id of the crashed run); empty for live exceptions.
    QString crashTag;
    // The crashed run's loaded modules; null for exceptions of the running process.
    std::shared_ptr<const CrashModules> modules;
};
