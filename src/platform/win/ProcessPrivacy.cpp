#include "platform/ProcessPrivacy.h"

#include "platform/BuildConfig.h"
#include "platform/PrivateFiles.h"

#include <windows.h>

namespace ProcessPrivacy {
void Apply(bool release) {
    PrivateFiles::RestrictNewFiles();
    // No crash dialog whose report would carry the process's memory with the opened code.
    if (release)
        SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

void Apply() {
    Apply(!BRIVANTA_DEVELOPMENT_BUILD);
}
} // namespace ProcessPrivacy
