#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTcpSocket;

// A test peer (the development service) with its standard input and output: a child process of
// the test natively; in a test cross-built for Windows under Wine, a native process that the
// peer launcher (scripts/peer_launcher.py, on the port in BRIVANTA_PEER_LAUNCHER) starts and
// whose output it relays over loopback.
class PeerProcess {
public:
    PeerProcess();
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool start(const QString& program, const QStringList& arguments, int timeoutMs);
    QString errorString() const { return error; }
    bool isRunning() const;
    bool canReadLine() const;
    QByteArray readLine();
    void waitForReadyRead(int timeoutMs);
    // End of its input; true when it then ended by itself with status 0 within timeoutMs. A
    // peer that hangs is ended the hard way.
    bool finish(int timeoutMs);

private:
    std::unique_ptr<QProcess> process;
    std::unique_ptr<QTcpSocket> link;
    bool exited = false;
    int exitCode = -1;
    QString error;
};
