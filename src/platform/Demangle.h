#pragma once

#include <QString>

// The readable form of a mangled C++ name; the name itself when it is not one.
QString Demangle(const char* name);
