#include "platform/StatusLink.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StatusLink {

int ReadOneByte(int fd, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    bool hungUp = false;
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        // A hang-up was seen and the read after it found nothing: no answer will come.
        if (hungUp)
            return -1;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return -1;
        hungUp = p.revents & (POLLHUP | POLLERR | POLLNVAL);
    }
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
    for (const QByteArray& request : requests) {
        if (::write(fd, request.constData(), request.size()) != request.size())
            break;
        const int answer = ReadOneByte(fd, timeoutMs);
        if (answer < 0)
            break;
        answers.append(char(answer));
    }
    ::close(fd);
    return answers;
}

bool WriteRefused(const QString& path) {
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

} // namespace StatusLink
