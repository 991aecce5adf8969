#include "print/PrinterWorker.h"

#include "support/ErrorManager.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {
// At the end, how long an exchange still running may hold the exit. Every exchange ends by its
// own limit (10 s for a receipt); rather than wait that long, the thread is left to the
// process's end, which takes it down with the exchange.
constexpr int kStopWaitMs = 1000;
} // namespace

// Where the thread posts its results: the worker, while it lives. The lock keeps the worker
// from going away between the look and the post; posted calls die with their receiver.
struct TPrinterWorker::Mailbox {
    QMutex lock;
    TPrinterWorker* worker = nullptr;
};

TPrinterWorker::TPrinterWorker(QObject* parent)
    : QObject(parent), FMailbox(std::make_shared<Mailbox>()) {
    FMailbox->worker = this;
    FThread = new QThread;
    FThread->setObjectName(QStringLiteral("printer"));
    FRunner = new QObject;
    FRunner->moveToThread(FThread);
    QObject::connect(FThread, &QThread::finished, FRunner, &QObject::deleteLater);
    FThread->start();
}

TPrinterWorker::~TPrinterWorker() {
    {
        QMutexLocker locker(&FMailbox->lock);
        FMailbox->worker = nullptr;
    }
    FThread->quit();
    if (FThread->wait(kStopWaitMs)) {
        delete FThread;
        return;
    }
    // Left running on purpose: QThread may not be destroyed while it runs.
    TErrorManager::Log(QStringLiteral("PrinterWorker : an exchange still runs at the end"));
}

quint64 TPrinterWorker::Submit(TPrinterExchange exchange, QObject* context, Done done) {
    const quint64 id = ++FLastId;
    FPending.insert(id, {context != nullptr, context, std::move(done)});
    QMetaObject::invokeMethod(
        FRunner,
        [mailbox = FMailbox, exchange = std::move(exchange), id] {
            TPrinterExchange::Result result = exchange.Run();
            result.id = id;
            QMutexLocker locker(&mailbox->lock);
            if (TPrinterWorker* worker = mailbox->worker)
                QMetaObject::invokeMethod(
                    worker, [worker, result] { worker->deliver(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return id;
}

void TPrinterWorker::deliver(const TPrinterExchange::Result& result) {
    const Pending p = FPending.take(result.id);
    if (p.done && (!p.bound || p.context))
        p.done(result);
    emit finished(result);
}
