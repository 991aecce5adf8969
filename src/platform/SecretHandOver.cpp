/*
 * Passes a secret from one process to another through a file that is used once. StartDetached
 * saves the secret with Write and gives the path to the new process; Take, on the reading side,
 * deletes the file by name and then reads it through the descriptor it already holds. After a
 * successful start the file is the reader's to remove, and nothing on the sending side touches it
 * again.
 */
#include "platform/SecretHandOver.h"

#include "platform/Paths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A store login address is a few hundred bytes; anything far larger is not ours.
constexpr qint64 kMaxSecret = 64 * 1024;

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

namespace SecretHandOver {
QString Write(const QByteArray& secret, QString* error) {
    const QString dir = Paths::RuntimeDir();
    if (dir.isEmpty()) {
        *error = QStringLiteral("no private runtime folder");
        return {};
    }
    // QTemporaryFile makes the file with O_EXCL and mode 0600.
    QTemporaryFile file(dir + QStringLiteral("/handover-XXXXXX"));
    // Otherwise the file would vanish when this object goes out of scope, before the reader gets
    // it. The failed write below must therefore remove it by hand.
    file.setAutoRemove(false);
    if (!file.open()) {
        *error = QStringLiteral("cannot create a file in ") + dir + QStringLiteral(": ") +
                 file.errorString();
        return {};
    }
    if (file.write(secret) != secret.size() || !file.flush()) {
        *error = QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") +
                 file.errorString();
        file.remove();
        return {};
    }
    return file.fileName();
}

std::optional<QByteArray> Take(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps a FIFO
    // found there from blocking the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("cannot open ") + path + QStringLiteral(": ") + errnoText();
        return std::nullopt;
    }
    struct stat st;
    // fstat looks at the opened file rather than the name, so the checks and the reads concern the
    // same file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        *error = path + QStringLiteral(" is not a file of this user");
        return std::nullopt;
    }
    // Ours in any case: it goes, so a widened file does not stay readable.
    ::unlink(name.constData());
    // Mode 0640 leaves the group's read bit set under this mask and is refused; 0600 passes.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_size > kMaxSecret) {
        ::close(fd);
        *error = path + QStringLiteral(" is readable by others or too large");
        return std::nullopt;
    }
    QByteArray content(qsizetype(st.st_size), '\0');
    qsizetype got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, size_t(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // A file that ended early leaves unread zero bytes at the tail, which are cut off here.
    content.truncate(got);
    return content;
}

bool StartDetached(const QString& program, const QString& option, const QByteArray& secret,
                   QString* error) {
    const QString file = Write(secret, error);
    if (file.isEmpty())
        return false;
    if (!QProcess::startDetached(program, {option, file})) {
        QFile::remove(file);
        *error = QStringLiteral("cannot start ") + program;
        return false;
    }
    return true;
}
} // namespace SecretHandOver
