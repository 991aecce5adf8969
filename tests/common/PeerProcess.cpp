/*
 * Runs one peer as a child QProcess: start creates it, the reading calls pass through to it, and
 * finish ends and drops it. Without a process those calls return false or empty data instead of
 * failing.
 */
#include "common/PeerProcess.h"

#include <QProcess>
#include <QTcpSocket>

PeerProcess::PeerProcess() = default;

PeerProcess::~PeerProcess() {
    finish(3000);
}

bool PeerProcess::start(const QString& program, const QStringList& arguments, int timeoutMs) {
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (process->waitForStarted(timeoutMs))
        return true;
    error = process->errorString();
    return false;
}

bool PeerProcess::isRunning() const {
    return process && process->state() == QProcess::Running;
}

bool PeerProcess::canReadLine() const {
    return process && process->canReadLine();
}

QByteArray PeerProcess::readLine() {
    return process ? process->readLine() : QByteArray();
}

void PeerProcess::waitForReadyRead(int timeoutMs) {
    if (process)
        process->waitForReadyRead(timeoutMs);
}

bool PeerProcess::finish(int timeoutMs) {
    if (!process)
        return false;
    bool clean = false;
    if (process->state() != QProcess::NotRunning) {
        // The peer sees end of input here; it must be closed before the wait, or a peer that reads
        // to the end would never leave.
        process->closeWriteChannel();
        clean = process->waitForFinished(timeoutMs) &&
                process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        // Still running after timeoutMs: terminate gets three seconds, then kill. The result stays
        // false.
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
    // With the pointer empty, the destructor's own finish returns at once.
    process.reset();
    return clean;
}
