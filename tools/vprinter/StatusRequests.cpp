/*
 * Searches for DLE to separate status requests from print data, after putting what the last call
 * held back in front of the new bytes.
 */
#include "StatusRequests.h"

namespace {
constexpr char DLE = 0x10, EOT = 0x04;

bool isRequest(char n) {
    return n >= 1 && n <= 4;
}
} // namespace

QByteArray StatusRequests::take(const QByteArray& bytes, QList<int>* requests) {
    const QByteArray data = held + bytes;
    held.clear();
    QByteArray out;
    out.reserve(data.size());
    qsizetype i = 0;
    while (i < data.size()) {
        const qsizetype next = data.indexOf(DLE, i);
        if (next < 0) {
            out.append(data.constData() + i, data.size() - i);
            break;
        }
        out.append(data.constData() + i, next - i);
        // A DLE at the very end, or DLE EOT without its n, may still become a request, so it waits
        // in held.
        if (next + 1 >= data.size() || (data.at(next + 1) == EOT && next + 2 >= data.size())) {
            held = data.mid(next);
            break;
        }
        if (data.at(next + 1) == EOT && isRequest(data.at(next + 2))) {
            *requests << int(data.at(next + 2));
            i = next + 3;
        } else {
            // Not a request: the DLE is an ordinary byte.
            out += DLE;
            i = next + 1;
        }
    }
    return out;
}
