/*
 * Puts files in place by rename, so the target path switches from old to new in one step. Replace
 * prepares the content in a temporary file beside the target: write, permissions and fsync must
 * all succeed before the rename, and a failure up to then leaves the old file untouched. MoveOver
 * renames a file that already exists and copies only when the two paths lie on different file
 * systems.
 */
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A write may take only part of the data: if 4 of 10 bytes go out, the next round starts at p + 4
// with 6 left.
bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
} // namespace

namespace DurableFile {
// The folder is synced after the rename, so the new name itself survives a power cut.
bool Replace(const QString& path, const QByteArray& content, bool ownerOnly,
             void (*beforeReplace)(), QString* error) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    const QByteArray target = QFile::encodeName(path);
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st;
    if (!ownerOnly && ::stat(target.constData(), &st) == 0)
        mode = st.st_mode & 07777;

    QByteArray tmp = target + ".XXXXXX";
    // Fills in the X's inside tmp, so tmp names the real file from here on. The file starts out
    // readable by its owner only; wider permissions come with fchmod.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *error = QStringLiteral("cannot create a temporary file in %1: %2")
                     .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const bool written = writeAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Kept because close can overwrite errno before the message is built.
    const int savedErrno = errno;
    if (::close(fd) != 0 || !written) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(QString::fromLocal8Bit(tmp),
                          QString::fromLocal8Bit(std::strerror(written ? errno : savedErrno)));
        ::unlink(tmp.constData());
        return false;
    }
    if (beforeReplace)
        beforeReplace();
    if (::rename(tmp.constData(), target.constData()) != 0) {
        *error = QStringLiteral("cannot replace %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(tmp.constData());
        return false;
    }
    // The new file is already in place, so a folder that cannot be opened does not fail the call.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool MoveOver(const QString& from, const QString& to, QString* why) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno == EXDEV) {
        const QString beside = to + QStringLiteral(".rollback");
        // QFile::copy does not overwrite, so a leftover copy has to go first.
        QFile::remove(beside);
        if (QFile::copy(from, beside) && std::rename(QFile::encodeName(beside).constData(),
                                                     QFile::encodeName(to).constData()) == 0) {
            QFile::remove(from);
            return true;
        }
        QFile::remove(beside);
    }
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
} // namespace DurableFile
