/*
 * Sets the umask and then, for a release, a zero core limit, soft and hard, which cannot be raised
 * again without privilege.
 */
#include "platform/ProcessPrivacy.h"

#include "platform/BuildConfig.h"
#include "platform/PrivateFiles.h"

#include <sys/resource.h>

namespace ProcessPrivacy {
void Apply(bool release) {
    PrivateFiles::RestrictNewFiles();
    if (release) {
        const struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
}

void Apply() {
    // Developers keep their dumps.
    Apply(!BRIVANTA_DEVELOPMENT_BUILD);
}
} // namespace ProcessPrivacy
