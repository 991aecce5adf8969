#pragma once

#include "app/IRunnable.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class TScWSClient;
class TSimpleThread;

// One reconnect attempt: the blocking connect runs on its own worker thread, the end is
// handed back to the UI thread through FOnFinish. Used once, then released.
class TSocketConnectThread : public QObject, public IRunnable {
    Q_OBJECT
public:
    TSocketConnectThread(TScWSClient* client, QObject* parent = nullptr);
    ~TSocketConnectThread() override;

    void StartThread();
    void EndThread();
    bool RunThreadBegin() override;
    void RunThread() override;
    bool SocketConnect();
    QString ThreadName() const;

    TSimpleThread* sThread = nullptr;
    std::atomic<bool> isFinish{false};
    QString FConnURL;
    std::function<void(TSocketConnectThread*)> FOnFinish;

private:
    TScWSClient* FClient;
};
