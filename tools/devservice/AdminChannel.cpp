/*
 * Passes lines of text to Service::command and returns each answer with a newline, for clients of
 * a loopback TCP server and for standard input. listen() and readStdin() set up these two sources
 * independently. Both work through signals, so nothing is answered until the event loop runs, and
 * commands run one after another on its thread.
 */
#include "AdminChannel.h"

#include "Service.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <unistd.h>

AdminChannel::AdminChannel(Service* s, QObject* parent) : QObject(parent), service(s) {}

bool AdminChannel::listen(quint16 port, QString* error) {
    server = new QTcpServer(this);
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (server->hasPendingConnections()) {
            QTcpSocket* s = server->nextPendingConnection();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    if (!line.isEmpty())
                        s->write(service->command(line).toUtf8() + '\n');
                }
            });
        }
    });
    if (!server->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("admin: ") + server->errorString();
        return false;
    }
    return true;
}

// After listen() with port 0 this is the port the system picked; before listen() it is 0.
quint16 AdminChannel::port() const {
    return server ? server->serverPort() : 0;
}

void AdminChannel::readStdin() {
    stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(stdinNotifier, &QSocketNotifier::activated, this, &AdminChannel::onStdin);
}

void AdminChannel::onStdin() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // The controlling side has gone: stop.
        stdinNotifier->setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    stdinBuffer.append(buf, n);
    qsizetype nl;
    // One read may hold several commands or part of one: "a\nb" answers a and keeps b until its
    // newline arrives.
    while ((nl = stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(stdinBuffer.left(nl)).trimmed();
        stdinBuffer.remove(0, nl + 1);
        if (line.isEmpty())
            continue;
        const QByteArray out = service->command(line).toUtf8() + '\n';
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        // Standard output to a pipe is buffered, so without the flush the controlling side could
        // wait for an answer already written.
        fflush(stdout);
    }
}
