/*
 * Opens a pseudo-terminal for tests and offers timed reads and plain writes on its master, with -1
 * marking a closed descriptor.
 */
#include "common/PtyPair.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

PtyPair::PtyPair() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        master = slave = -1;
        return;
    }
    path = QString::fromLocal8Bit(name);
    termios t{};
    // Raw mode passes bytes unchanged, without echo or newline conversion.
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    close();
}

void PtyPair::close() {
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
    master = slave = -1;
}

QByteArray PtyPair::read(qsizetype size, int timeoutMs) {
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (master >= 0 && out.size() < size && t.elapsed() < timeoutMs) {
        // Short polls let the loop recheck the timeout. Since up to 4096 bytes are taken at once,
        // the result can exceed size.
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
    }
    return out;
}

bool PtyPair::write(const QByteArray& data) {
    // A partial write, say 3 of 10 bytes, also returns false.
    return master >= 0 && ::write(master, data.constData(), data.size()) == data.size();
}

termios PtyPair::settings() const {
    termios t{};
    if (slave >= 0)
        tcgetattr(slave, &t);
    return t;
}
