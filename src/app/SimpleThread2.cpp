/*
 * Alternates a step on the worker with a step on the UI thread until the first returns false or
 * interruption is requested.
 */
#include "app/SimpleThread2.h"

#include "app/IRunnable.h"

#include <QCoreApplication>
#include <QMetaObject>

TSimpleThread::TSimpleThread(IRunnable* runnable, QString name)
    : FRunnable(runnable), FThreadName(std::move(name)) {
    setObjectName(FThreadName);
}

TSimpleThread::~TSimpleThread() {
    requestInterruption();
    wait();
}

void TSimpleThread::run() {
    while (!isInterruptionRequested()) {
        if (!FRunnable->RunThreadBegin())
            break;
        // The request may have come during RunThreadBegin; then nothing more is handed to the UI
        // thread.
        if (isInterruptionRequested())
            break;
        // Handed to the UI thread; the worker waits until it returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { FRunnable->RunThread(); },
            Qt::BlockingQueuedConnection);
    }
}
