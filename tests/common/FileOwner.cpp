/*
 * As root, hands a path to another owner; otherwise changes nothing and succeeds.
 */
#include "common/TestUtil.h"

#include <QFile>

#include <unistd.h>

namespace TestUtil {
bool giveAway(const QString& path) {
    // nobody:nogroup
    return ::getuid() != 0 || ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}
} // namespace TestUtil
