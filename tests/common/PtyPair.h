#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

// A pseudo-terminal pair standing in for a serial printer: the program opens the slave by its
// path, the test reads and writes the master. The test keeps a slave descriptor of its own so
// the line stays up while the program opens and closes its side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master >= 0; }
    QString slavePath() const { return path; }
    // The test's end, for a responder that serves it on its own.
    int masterFd() const { return master; }
    // What arrived on the master within timeoutMs, stopping early once size bytes are there.
    QByteArray read(qsizetype size, int timeoutMs = 5000);
    bool write(const QByteArray& data);
    // The line settings the slave has now.
    termios settings() const;
    // Hangs the line up: both descriptors of the test are closed.
    void close();

private:
    int master = -1;
    int slave = -1;
    QString path;
};
