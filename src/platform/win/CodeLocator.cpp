#include "platform/CodeLocator.h"

// Locations from the program's debug information on Windows come with the Windows exception
// capture; until then every frame's place stays unknown (empty, 0).
ExceptionLocation CodeLocator::Locate(std::uintptr_t) {
    return {};
}

std::vector<ExceptionLocation> CodeLocator::Locate(const ExceptionInfo& info) {
    return std::vector<ExceptionLocation>(info.frames.size());
}
