/*
 * Demangling goes through the C++ ABI library, whose malloc'ed result is copied into a QString and
 * then freed.
 */
#include "platform/Demangle.h"

#include <cxxabi.h>

#include <cstdlib>

QString Demangle(const char* name) {
    if (!name)
        return QString();
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !text)
        return QString::fromUtf8(name);
    QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}
