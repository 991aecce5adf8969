#include "common/TestUtil.h"

namespace TestUtil {
bool giveAway(const QString&) {
    // Under Wine every file is the one user's; the case runs with a file of ours.
    return true;
}
} // namespace TestUtil
