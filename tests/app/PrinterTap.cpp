/*
 * A thread appends what the pseudo-terminal delivers to a buffer under a mutex, and bytes()
 * filters a consistent view of that buffer under the same mutex.
 */
#include "PrinterTap.h"

#include "common/StatusPrinter.h"

PrinterTap::PrinterTap() {
    if (pty.ok())
        reader = std::thread([this] {
            while (!stopping) {
                const QByteArray chunk = pty.read(64 * 1024, 20);
                const std::lock_guard lock(mutex);
                received += chunk;
            }
        });
}

PrinterTap::~PrinterTap() {
    stopping = true;
    // No thread was started if the pseudo-terminal could not be opened.
    if (reader.joinable())
        reader.join();
}

QByteArray PrinterTap::bytes() const {
    const std::lock_guard lock(mutex);
    return WithoutStatusRequests(received);
}
