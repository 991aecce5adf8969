/*
 * Sets the umask for new files and takes group and other access away from existing ones, walking
 * down each folder and counting the successful changes, while failures are collected with their
 * error text.
 */
#include "platform/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
// Deeper than any folder of the program's; a loop of bind mounts stops here.
constexpr int kMaxDepth = 16;

void note(QStringList* failures, const QByteArray& path) {
    *failures << QFile::decodeName(path) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno));
}

int tighten(const QByteArray& path, int depth, QStringList* failures) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        // A path that is not there, or vanished since its folder was listed, is no failure.
        if (errno != ENOENT)
            note(failures, path);
        return 0;
    }
    if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
        return 0;
    int changed = 0;
    if ((st.st_mode & kOthers) != 0) {
        // Only the owner's bits and the sticky bit are kept: 0644 becomes 0600, 0755 becomes 0700
        // and 04755 becomes 0700.
        if (::chmod(path.constData(), st.st_mode & 07700 & ~mode_t(S_ISUID | S_ISGID)) == 0)
            ++changed;
        else
            note(failures, path);
    }
    // At depth 16 a folder is still tightened itself, but what it holds is left as it is.
    if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth)
        return changed;
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        note(failures, path);
        return changed;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        changed += tighten(path + '/' + e->d_name, depth + 1, failures);
    }
    ::closedir(dir);
    return changed;
}
} // namespace

namespace PrivateFiles {
void RestrictNewFiles() {
    ::umask(S_IRWXG | S_IRWXO);
}

int Tighten(const QStringList& paths, QStringList* failures) {
    int changed = 0;
    for (const QString& p : paths)
        if (!p.isEmpty())
            changed += tighten(QFile::encodeName(p), 0, failures);
    return changed;
}
} // namespace PrivateFiles
