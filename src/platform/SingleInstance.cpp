#include "platform/SingleInstance.h"

#include "platform/Paths.h"
#include "platform/SessionUser.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::serverName() {
    // A full path puts the socket in the user's own runtime folder rather than the shared /tmp.
    return Paths::RuntimeDir() + QStringLiteral("/Tfm_orderFake-%1").arg(SessionUser::Id());
}

QString SingleInstance::lockPath() {
    return Paths::RuntimeDir() + QStringLiteral("/Mutex_BrivantaOrder.lock");
}

bool SingleInstance::tryLock() {
    lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a crashed copy is taken over once its process is gone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return true;
    lock.reset();
    return false;
}

bool SingleInstance::listen() {
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock guarantees we are the only copy, so a leftover socket file is stale.
    QLocalServer::removeServer(serverName());
    if (!server->listen(serverName()))
        return false;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                const QByteArray data = s->readAll().trimmed();
                bool ok = false;
                const int msg = data.toInt(&ok);
                if (ok)
                    emit messageReceived(msg);
            });
        }
    });
    return true;
}

void SingleInstance::release() {
    if (server) {
        server->close();
        delete server;
        server = nullptr;
    }
    if (lock) {
        lock->unlock();
        lock.reset();
    }
}

bool SingleInstance::sendMessage(int message, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(QByteArray::number(message));
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}
