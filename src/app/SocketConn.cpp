/*
 * Connects the socket client on a worker thread and reports the end of an attempt on the UI
 * thread. The TSimpleThread made by StartThread calls RunThreadBegin for the attempt, then
 * RunThread for the FOnFinish callback. RunThreadBegin always returns true, so attempts repeat
 * until interruption is requested.
 */
#include "app/SocketConn.h"

#include "app/SimpleThread2.h"
#include "dm/TScWSClient.h"
#include "support/uDebugWin.h"

#include <QRandomGenerator>

TSocketConnectThread::TSocketConnectThread(TScWSClient* client, QObject* parent)
    : QObject(parent), FClient(client) {}

TSocketConnectThread::~TSocketConnectThread() {
    // Deleting the thread waits for its end, so the worker does not outlive the object it calls
    // into.
    delete sThread;
}

QString TSocketConnectThread::ThreadName() const {
    return sThread ? sThread->FThreadName : QString();
}

void TSocketConnectThread::StartThread() {
    if (sThread)
        return;
    const QString name =
        QStringLiteral("SocketConn_") + QString::number(QRandomGenerator::global()->bounded(100));
    sThread = new TSimpleThread(this, name);
    TDebugWindow::Add(QStringLiteral("... StartThread : ") + name);
    sThread->start();
}

void TSocketConnectThread::EndThread() {
    if (!sThread)
        return;
    TDebugWindow::Add(QStringLiteral("... EndThread : ") + ThreadName());
    // Only a request: a connect under way is not broken off here, but its RunThread is then
    // skipped.
    sThread->requestInterruption();
}

bool TSocketConnectThread::RunThreadBegin() {
    TDebugWindow::Add(QStringLiteral("... RunThreadBegin : ") + ThreadName());
    isFinish = false;
    try {
        SocketConnect();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("... RunThreadBegin err : ") +
                          QString::fromUtf8(e.what()));
    }
    // Set after an exception too, so that RunThread still reports the attempt.
    isFinish = true;
    return true;
}

bool TSocketConnectThread::SocketConnect() {
    TDebugWindow::Add(QStringLiteral("... SocketConnect 재접속 : ") + ThreadName());
    // A refused or failed connect is an answer, not an exception: the controller reads it.
    if (!FClient->ConnectFromWorker(FConnURL))
        TDebugWindow::Add(QStringLiteral("SocketConnect err : ") + FClient->LastOutcome().error);
    return true;
}

void TSocketConnectThread::RunThread() {
    if (!isFinish)
        return;
    TDebugWindow::Add(QStringLiteral("... RunThread : ") + ThreadName());
    if (FOnFinish)
        FOnFinish(this);
}
