/*
 * Exchanges bytes with a device under a time limit and looks up who may use a device file.
 * AskDevice opens the device and AskOn runs the exchange: old input is dropped, then WriteAll and
 * ReadOneByte alternate until a step fails or the requests run out. Both try the system call first
 * and poll only when it makes no progress, so they need a non-blocking descriptor to keep to their
 * limits. OpenForWriting instead leaves the descriptor with the caller, who ends it with Close.
 */
#include "platform/StatusLink.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Drops what waits to be read: a terminal's input queue, and whatever a device without one
// holds (a bounded amount, should it never run dry).
void dropWaiting(int fd) {
    ::tcflush(fd, TCIFLUSH);
    char chunk[4096];
    // At most 16 reads of 4096 bytes, 65536 in all; a read interrupted by a signal uses up one of
    // the 16.
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
}
} // namespace

namespace StatusLink {

int ReadOneByte(int fd, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    bool hungUp = false;
    for (;;) {
        // Unsigned, so a 0xFF byte is returned as 255 and cannot be mistaken for the -1 of a
        // failure.
        unsigned char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        // A hang-up was seen and the read after it found nothing: no answer will come.
        if (hungUp)
            return -1;
        // Worked out afresh each round, so signals do not stretch the wait: with a limit of 500 ms
        // and an interruption at 300, the next poll gets 200.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return -1;
        // A hang-up can arrive with a byte still queued, so the loop reads once more before giving
        // up.
        hungUp = p.revents & (POLLHUP | POLLERR | POLLNVAL);
    }
}

bool WriteAll(int fd, const QByteArray& data, int timeoutMs, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            // The device may take only a part: after 100 of 300 bytes the next write starts at
            // byte 100. The time limit is looked at only when a write makes no progress.
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return fail(systemError(errno));
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return fail(QStringLiteral("write timed out"));
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return fail(systemError(errno));
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return fail(QStringLiteral("the line hung up"));
    }
    return true;
}

QByteArray AskOn(int fd, const QList<QByteArray>& requests, int timeoutMs) {
    dropWaiting(fd);
    QByteArray answers;
    for (const QByteArray& request : requests) {
        // The write and the answer each get the full timeoutMs, so three requests at 500 ms can
        // take about 3 s.
        if (!WriteAll(fd, request, timeoutMs))
            break;
        const int answer = ReadOneByte(fd, timeoutMs);
        if (answer < 0)
            break;
        // Answer i belongs to request i, so two answers to three requests mean that the third one
        // failed.
        answers.append(char(answer));
    }
    return answers;
}

bool IsCharacterDevice(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

QByteArray AskDevice(const QString& path, const QList<QByteArray>& requests, int timeoutMs) {
    QByteArray answers;
    if (!IsCharacterDevice(path))
        return answers;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return answers;
    answers = AskOn(fd, requests, timeoutMs);
    ::close(fd);
    return answers;
}

bool WriteRefused(const QString& path) {
    // Only EACCES counts as a refusal; a missing file fails with ENOENT and gives false.
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno == EACCES;
}

QString OwnerGroup(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (const group* g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
}

QString UserName() {
    if (const passwd* p = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(p->pw_name);
    return QString::number(::geteuid());
}

int OpenForWriting(const QString& path, bool create, QString* error) {
    // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal; O_TRUNC
    // empties a plain file that already exists.
    int flags = O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (create)
        flags |= O_CREAT;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0 && error)
        *error = systemError(errno);
    return fd;
}

bool Close(int fd, QString* error) {
    if (::close(fd) == 0)
        return true;
    // On Linux the descriptor is released even when close reports an error, so a false result must
    // not lead to a second close.
    if (error)
        *error = systemError(errno);
    return false;
}
} // namespace StatusLink
