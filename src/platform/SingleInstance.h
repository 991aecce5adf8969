#pragma once

#include <QObject>

#include <memory>

class QLockFile;
class QLocalServer;

// One copy per user session: a lock file in the runtime folder plays the named mutex, a local
// server named after the controller and the user receives the wake-up message of a second start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the lock (it is the first copy).
    bool tryLock();
    // Starts listening for wake-up messages; call after tryLock() succeeded.
    bool listen();
    // Lets the name go before a new copy is started.
    void release();

    // A second start: sends the number to the running copy; false when no copy listens.
    static bool sendMessage(int message, int timeoutMs = 2000);
    static QString serverName();
    static QString lockPath();

signals:
    void messageReceived(int message);

private:
    std::unique_ptr<QLockFile> lock;
    QLocalServer* server = nullptr;
};
