#pragma once

#include "print/IPrinterLink.h"
#include "print/PrinterExchange.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QThread;

// The one thread that talks to printers and the spooler, so that none of their waits falls on
// the UI thread. Exchanges run one at a time in the order they were handed over (so a printer
// never has two at once); each ends within its own time limit, and its result comes back to
// this object's thread as a queued call.
class TPrinterWorker : public QObject, public IPrinterLink {
    Q_OBJECT
public:
    explicit TPrinterWorker(QObject* parent = nullptr);
    ~TPrinterWorker() override;

    // Hands the exchange over; done is called with the result unless context is gone by then.
    // The request's number, which the result carries.
    quint64 Submit(TPrinterExchange exchange, QObject* context = nullptr,
                   Done done = {}) override;
    // Exchanges handed over whose result has not come back.
    int Outstanding() const { return int(FPending.size()); }

signals:
    void finished(const TPrinterExchange::Result& result);

private:
    struct Pending {
        bool bound = false;
        QPointer<QObject> context;
        Done done;
    };
    struct Mailbox;

    void deliver(const TPrinterExchange::Result& result);

    QThread* FThread = nullptr;
    QObject* FRunner = nullptr;
    std::shared_ptr<Mailbox> FMailbox;
    QHash<quint64, Pending> FPending;
    quint64 FLastId = 0;
};
