#pragma once

#include <QByteArray>
#include <QList>

// Takes the real-time status requests (DLE EOT n) out of the bytes a printer receives: they
// are answered at once and never printed. A request split between two reads is seen whole.
class StatusRequests {
public:
    // The bytes to print; the n of each request found goes to requests, in order.
    QByteArray take(const QByteArray& bytes, QList<int>* requests);
    // Bytes held back as the possible start of a request.
    QByteArray pending() const { return held; }

private:
    QByteArray held;
};
