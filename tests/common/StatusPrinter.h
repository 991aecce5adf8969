#pragma once

#include "common/PtyPair.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// What a printer prints of a stream the program wrote: the status requests (DLE EOT n) are
// answered, not printed.
QByteArray WithoutStatusRequests(QByteArray stream);

// A serial receipt printer on a pseudo-terminal that answers the real-time status requests
// (DLE EOT n) from a state the test sets, the way a printer does: offline whenever the cover
// is open, the paper ran out or an error stopped it. It answers from a thread of its own, so
// it answers while the program waits for it; everything else it receives is kept as printed.
class StatusPrinter {
public:
    enum class Answers { Status, Nothing, Noise };
    struct State {
        bool paperEnd = false;
        bool nearEnd = false;
        bool coverOpen = false;
        bool offline = false;
        bool error = false;
    };

    StatusPrinter();
    ~StatusPrinter();
    StatusPrinter(const StatusPrinter&) = delete;
    StatusPrinter& operator=(const StatusPrinter&) = delete;

    bool ok() const { return pty.ok(); }
    QString slavePath() const { return pty.slavePath(); }

    void setState(const State& state);
    void setAnswers(Answers answers);
    // Each answer comes this late (a slow printer).
    void setAnswerDelay(int ms) { FDelayMs = ms; }
    // The byte answered to DLE EOT n (n = 1, 2 or 4) in the present state.
    char statusByte(int n) const;

    // What was printed since the last call, waiting up to timeoutMs for size bytes.
    QByteArray take(qsizetype size = 1 << 20, int timeoutMs = 300);
    // Status requests received so far (each DLE EOT counted).
    int requests() const { return FRequests.load(); }

private:
    void serve();
    void handle(QByteArray& pending);

    PtyPair pty;
    mutable std::mutex lock;
    State FState;
    Answers FAnswers = Answers::Status;
    QByteArray FPrinted;
    std::atomic<int> FRequests{0};
    std::atomic<int> FDelayMs{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
