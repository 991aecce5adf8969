#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;
class QTcpServer;
class Service;

// Control of the service: one command a line, one answer line, over a loopback TCP port and,
// when asked, over standard input (answers to standard output; end of input stops the service).
class AdminChannel : public QObject {
    Q_OBJECT
public:
    AdminChannel(Service* service, QObject* parent = nullptr);

    bool listen(quint16 port, QString* error);
    quint16 port() const;
    void readStdin();

private:
    void onStdin();

    Service* service;
    QTcpServer* server = nullptr;
    QSocketNotifier* stdinNotifier = nullptr;
    QByteArray stdinBuffer;
};
