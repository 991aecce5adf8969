/*
 * Drives one serial device through the kernel's terminal calls. Opening claims the device, keeps
 * its settings for close() to put back and starts a notifier; apply() sets speed and framing as a
 * separate step afterwards. Input takes two paths: the notifier fills a buffer that read()
 * empties, while ask() blocks and reads the descriptor directly. open(), apply() and writeAll()
 * leave the reason for a failure in one shared text.
 */
#include "platform/SerialLine.h"

#include "platform/StatusLink.h"

#include <QFile>
#include <QSocketNotifier>

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The standard speed constants; anything else goes in as BOTHER.
tcflag_t speedConstant(qint32 baud) {
    static const struct {
        qint32 baud;
        tcflag_t constant;
    } speeds[] = {{50, B50},         {75, B75},         {110, B110},         {134, B134},
                  {150, B150},       {200, B200},       {300, B300},         {600, B600},
                  {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
                  {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
                  {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
                  {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}};
    for (const auto& s : speeds)
        if (s.baud == baud)
            return s.constant;
    return BOTHER;
}
} // namespace

SerialLine::SerialLine(QObject* parent) : QObject(parent) {}

SerialLine::~SerialLine() {
    close();
}

QString SerialLine::DevicePath(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
        name.startsWith(QLatin1String("../")))
        return name;
    return QStringLiteral("/dev/") + name;
}

bool SerialLine::failWith(const QString& what) {
    error = what;
    return false;
}

bool SerialLine::open(const QString& name) {
    if (isOpen())
        return true;
    const QByteArray path = QFile::encodeName(DevicePath(name));
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK keeps the open
    // from waiting for a carrier and lets the later read and write loops see EAGAIN instead of
    // blocking.
    const int f = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0)
        return failWith(systemError(errno));
    termios2 before{};
    // A line in use by another program (or by another port of ours) is refused.
    if (::ioctl(f, TCGETS2, &before) != 0 || ::flock(f, LOCK_EX | LOCK_NB) != 0 ||
        ::ioctl(f, TIOCEXCL) != 0) {
        // Kept before ::close(), which may overwrite errno. EWOULDBLOCK is what flock gives when
        // the lock is held elsewhere.
        const int code = errno;
        ::close(f);
        return failWith(code == EWOULDBLOCK ? QStringLiteral("the port is in use")
                                            : systemError(code));
    }
    fd = f;
    savedSettings = QByteArray(reinterpret_cast<const char*>(&before), sizeof before);
    buffer.clear();
    error.clear();
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SerialLine::readArrived);
    return true;
}

// Changes a copy of the current settings that reaches the device in one TCSETS2 at the end, so a
// value refused on the way leaves the line as it was.
bool SerialLine::apply(const Settings& s) {
    if (!isOpen())
        return failWith(QStringLiteral("the port is not open"));
    if (s.stopBits != 1 && s.stopBits != 2)
        return failWith(QStringLiteral("one and a half stop bits are not supported"));
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return failWith(systemError(errno));
    // Raw bytes both ways.
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Framing, hardware flow control and both speed fields are cleared first, since the code below
    // only adds bits.
    tio.c_cflag &=
        ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    // CLOCAL ignores the carrier signal, so a cable without it works; CREAD turns the receiver on.
    tio.c_cflag |= CREAD | CLOCAL;
    // With both at zero a read returns at once with nothing instead of waiting, so readArrived()
    // has to tell that from a hang-up.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    switch (s.dataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    // Also taken for any number outside 5 to 8.
    default:
        tio.c_cflag |= CS8;
        break;
    }
    switch (s.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        tio.c_cflag |= PARENB;
        break;
    // CMSPAR makes the parity bit constant: 1 together with PARODD, 0 without it.
    case Parity::Mark:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (s.parity != Parity::None)
        tio.c_iflag |= INPCK;
    if (s.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (s.flow == Flow::Hardware)
        tio.c_cflag |= CRTSCTS;
    else if (s.flow == Flow::Software)
        tio.c_iflag |= IXON | IXOFF | IXANY;
    if (s.baud <= 0)
        return failWith(QStringLiteral("invalid baud rate"));
    const tcflag_t speed = speedConstant(s.baud);
    // The input speed sits IBSHIFT bits higher in the same word; both directions get the same
    // rate.
    tio.c_cflag |= speed | (speed << IBSHIFT);
    tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(s.baud);
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return failWith(systemError(errno));
    return true;
}

// The header passes 0x002 and 0x004 as plain numbers; the assertion ties them to the kernel's
// constants.
void SerialLine::setModemLine(int bit, bool on) {
    static_assert(TIOCM_DTR == 0x002 && TIOCM_RTS == 0x004);
    if (isOpen())
        ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialLine::close() {
    if (!isOpen())
        return;
    // The notifier goes while its descriptor is still open, so it never watches a closed or reused
    // number.
    delete notifier;
    notifier = nullptr;
    if (savedSettings.size() == sizeof(termios2))
        ::ioctl(fd, TCSETS2, savedSettings.constData());
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
    buffer.clear();
}

bool SerialLine::writeAll(const QByteArray& data, int timeoutMs) {
    if (!isOpen())
        return failWith(QStringLiteral("the port is not open"));
    return StatusLink::WriteAll(fd, data, timeoutMs, &error);
}

void SerialLine::discardOutput() {
    if (isOpen())
        ::ioctl(fd, TCFLSH, TCOFLUSH);
}

QByteArray SerialLine::ask(const QList<QByteArray>& requests, int timeoutMs) {
    if (!isOpen())
        return {};
    // Drops the bytes readArrived() already took; AskOn() drops those still in the kernel. No
    // event loop runs during the call, so readArrived() cannot take an answer away.
    buffer.clear();
    return StatusLink::AskOn(fd, requests, timeoutMs);
}

QByteArray SerialLine::read(qint64 count) {
    const QByteArray out = buffer.left(count);
    buffer.remove(0, out.size());
    return out;
}

void SerialLine::readArrived() {
    char chunk[4096];
    bool arrived = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, n);
            arrived = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n == 0) {
            // A raw line reads nothing when nothing waits; only a hang-up makes that an end.
            pollfd p{fd, POLLIN, 0};
            // Bytes read in this round end it without a verdict; a hang-up behind them wakes the
            // notifier again and is found then.
            if (arrived || ::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR)))
                break;
        }
        // The other side is gone. Stop watching until the port is closed.
        const QString reason = n == 0 ? QStringLiteral("the line hung up") : systemError(errno);
        // Comes before the signals: a hung-up descriptor stays readable and would fire without
        // end, and a slot that closes the port deletes the notifier.
        notifier->setEnabled(false);
        if (arrived)
            emit readyRead();
        emit lineFailed(reason);
        return;
    }
    if (arrived)
        emit readyRead();
}
