/*
 * Runs a program through a launcher reached over a local TCP socket, using blocking waits instead
 * of signals. start sends the command line, readLine hands out the program's output and picks the
 * launcher's exit line out of it, and finish asks for the end and reports how it went. The exit
 * status is learned only by reading, so output has to be read for the end to be noticed.
 */
#include "common/PeerProcess.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>

// The launcher takes one JSON line {"program", "arguments"}, starts the program natively and
// relays its standard output; "close" ends the program's input, "kill" ends the program, and
// "peer-launcher exit <status>" is its last line once the program has ended.
namespace {
const QByteArray kExit = QByteArrayLiteral("peer-launcher exit ");
}

PeerProcess::PeerProcess() = default;

PeerProcess::~PeerProcess() {
    finish(3000);
}

bool PeerProcess::start(const QString& program, const QStringList& arguments, int timeoutMs) {
    const quint16 port = quint16(qEnvironmentVariableIntValue("BRIVANTA_PEER_LAUNCHER"));
    if (port == 0) {
        error = QStringLiteral("BRIVANTA_PEER_LAUNCHER names no peer launcher");
        return false;
    }
    link = std::make_unique<QTcpSocket>();
    link->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!link->waitForConnected(timeoutMs)) {
        error = QStringLiteral("peer launcher: ") + link->errorString();
        link.reset();
        return false;
    }
    const QJsonObject command{{"program", program},
                              {"arguments", QJsonArray::fromStringList(arguments)}};
    link->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    link->waitForBytesWritten(timeoutMs);
    exited = false;
    return true;
}

// Stays true after the program ended until readLine has come upon the exit line, or the connection
// is gone.
bool PeerProcess::isRunning() const {
    return link && !exited && link->state() == QAbstractSocket::ConnectedState;
}

bool PeerProcess::canReadLine() const {
    return link && link->canReadLine();
}

// Never waits. The exit line is swallowed, so the result can be empty even though canReadLine was
// true.
QByteArray PeerProcess::readLine() {
    while (link && link->canReadLine()) {
        const QByteArray line = link->readLine();
        if (line.startsWith(kExit)) {
            exited = true;
            exitCode = line.mid(kExit.size()).trimmed().toInt();
            continue;
        }
        return line;
    }
    return {};
}

void PeerProcess::waitForReadyRead(int timeoutMs) {
    if (link)
        link->waitForReadyRead(timeoutMs);
}

bool PeerProcess::finish(int timeoutMs) {
    if (!link)
        return false;
    if (!exited && link->state() == QAbstractSocket::ConnectedState) {
        link->write("close\n");
        link->waitForBytesWritten(1000);
        const QDeadlineTimer deadline(timeoutMs);
        while (!exited && link->state() == QAbstractSocket::ConnectedState &&
               !deadline.hasExpired()) {
            // Lines already buffered are taken first, since waiting would block until new data
            // came. The wait is at least 1 ms, should the deadline pass after the loop's check.
            if (!link->canReadLine())
                link->waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
            // The remaining output is dropped; the call matters for setting exited.
            readLine();
        }
        if (!exited && link->state() == QAbstractSocket::ConnectedState) {
            link->write("kill\n");
            link->waitForBytesWritten(1000);
        }
    }
    // After a kill no exit line is read any more, so the result is false, as it is for a nonzero
    // status.
    const bool clean = exited && exitCode == 0;
    link.reset();
    return clean;
}
