#include "platform/StatusLink.h"

#include "platform/SessionUser.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// A file printer on Windows is a plain file written through the C runtime; the parallel port
// devices (\\.\LPTn) and their status answers come with the Windows printer ports.
namespace {
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}
} // namespace

namespace StatusLink {
int ReadOneByte(int, int) {
    return -1;
}

bool WriteAll(int fd, const QByteArray& data, int, QString* error) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const int n = ::_write(fd, p, unsigned(qMin<qsizetype>(left, 1 << 20)));
        if (n < 0) {
            if (error)
                *error = systemError(errno);
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QByteArray AskOn(int, const QList<QByteArray>&, int) {
    return {};
}

bool IsCharacterDevice(const QString&) {
    return false;
}

QByteArray AskDevice(const QString&, const QList<QByteArray>&, int) {
    return {};
}

bool WriteRefused(const QString&) {
    return false;
}

QString OwnerGroup(const QString&) {
    return {};
}

// The Windows logon name.
QString UserName() {
    return SessionUser::Id();
}

int OpenForWriting(const QString& path, bool create, QString* error) {
    int flags = _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT;
    if (create)
        flags |= _O_CREAT;
    const int fd =
        ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0 && error)
        *error = systemError(errno);
    return fd;
}

bool Close(int fd, QString* error) {
    if (::_close(fd) == 0)
        return true;
    if (error)
        *error = systemError(errno);
    return false;
}
} // namespace StatusLink
