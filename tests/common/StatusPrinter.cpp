/*
 * Plays a receipt printer on the master side of a pseudo-terminal. A thread polls it and splits
 * what it reads into status requests, answered from the state the test set, and other bytes, which
 * pile up until take() collects them. One mutex guards the state, the answer mode and the printed
 * bytes; the request count, delay and stop flag are atomic.
 */
#include "common/StatusPrinter.h"

#include <QElapsedTimer>
#include <QThread>

#include <poll.h>
#include <unistd.h>

namespace {
constexpr char kDle = 0x10;
constexpr char kEot = 0x04;
} // namespace

QByteArray WithoutStatusRequests(QByteArray stream) {
    for (char n : {1, 2, 4})
        stream.replace(QByteArray() + kDle + kEot + n, QByteArray());
    return stream;
}

StatusPrinter::StatusPrinter() {
    if (pty.ok())
        FThread = std::thread([this] { serve(); });
}

StatusPrinter::~StatusPrinter() {
    // The thread uses the pty and the buffers, so it is joined before they go; an idle serve()
    // sees the flag within its 20 ms poll.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

void StatusPrinter::setState(const State& state) {
    std::lock_guard<std::mutex> g(lock);
    FState = state;
}

void StatusPrinter::setAnswers(Answers answers) {
    std::lock_guard<std::mutex> g(lock);
    FAnswers = answers;
}

char StatusPrinter::statusByte(int n) const {
    std::lock_guard<std::mutex> g(lock);
    const State& s = FState;
    // Every answer starts from 0x12. An open cover gives 0x12 | 0x08 = 0x1A for n = 1 and 0x12 |
    // 0x04 = 0x16 for n = 2.
    int b = 0x12;
    if (n == 1 && (s.offline || s.coverOpen || s.paperEnd || s.error))
        b |= 0x08;
    if (n == 2)
        b |= (s.coverOpen ? 0x04 : 0) | (s.paperEnd ? 0x20 : 0) | (s.error ? 0x40 : 0);
    if (n == 4)
        b |= (s.nearEnd ? 0x0C : 0) | (s.paperEnd ? 0x60 : 0);
    return char(b);
}

QByteArray StatusPrinter::take(qsizetype size, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (FPrinted.size() >= size || t.elapsed() >= timeoutMs)
                return std::exchange(FPrinted, {});
        }
        QThread::msleep(5);
    }
}

void StatusPrinter::serve() {
    QByteArray pending;
    while (!FStop) {
        pollfd p{pty.masterFd(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(pty.masterFd(), buf, sizeof buf);
        if (n <= 0)
            continue;
        pending.append(buf, n);
        handle(pending);
    }
}

void StatusPrinter::handle(QByteArray& pending) {
    QByteArray printed;
    qsizetype i = 0;
    while (i < pending.size()) {
        if (pending[i] != kDle) {
            printed.append(pending[i++]);
            continue;
        }
        // A request cut in two waits for its rest.
        if (i + 2 >= pending.size())
            break;
        // Only this DLE is printed and the next byte is looked at afresh, as it may open a request
        // itself: 10 10 04 01 prints one 10 and answers n = 1.
        if (pending[i + 1] != kEot) {
            printed.append(pending[i++]);
            continue;
        }
        const int n = pending[i + 2];
        i += 3;
        ++FRequests;
        Answers answers;
        {
            // The lock is released before the sleep and before statusByte(), which takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> g(lock);
            answers = FAnswers;
        }
        if (answers != Answers::Nothing && FDelayMs > 0)
            QThread::msleep(FDelayMs);
        if (answers == Answers::Status)
            pty.write(QByteArray(1, statusByte(n)));
        else if (answers == Answers::Noise)
            pty.write(QByteArray(1, char(0x93 ^ statusByte(n))));
    }
    pending.remove(0, i);
    std::lock_guard<std::mutex> g(lock);
    FPrinted.append(printed);
}
