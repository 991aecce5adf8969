/*
 * Sets the access and modification times of a path to one moment and returns whether utimes
 * accepted it.
 */
#include "common/TestUtil.h"

#include <QFile>

#include <sys/time.h>

namespace TestUtil {
bool setModified(const QString& path, const QDateTime& when) {
    // utimes works for folders too.
    const qint64 ms = when.toMSecsSinceEpoch();
    // For example, 1500 ms becomes 1 s and 500000 µs.
    const struct timeval times[2] = {{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)},
                                     {time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}
} // namespace TestUtil
