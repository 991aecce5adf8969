#pragma once

#include <QString>

// Where a code address lies, as far as the debug information tells; unknown parts stay empty
// or 0. module is the translation unit (its source file's base name without extension), or
// the binary's file name without debug information; unit and line are the source file (which
// may be an inlined header) and line of the code itself.
struct ExceptionLocation {
    QString module;
    QString procedure;
    QString unit;
    int line = 0;
};
