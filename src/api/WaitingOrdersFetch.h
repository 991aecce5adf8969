#pragma once

#include "api/WaitingOrders.h"
#include "shared/TShop.h"

#include <QObject>
#include <QPointer>
#include <QString>

class THttpsRequest;

// Every waiting order (ORDER, PAY) the service lists, page after page, newest first, without a
// wait: one request object per page, and done() at the end. A service that refuses the paged
// query is asked for the whole list, and later passes of the connection ask for it at once.
class TWaitingOrdersFetch : public QObject {
    Q_OBJECT
public:
    // withoutPages: the service refused the paged query on this connection already.
    TWaitingOrdersFetch(const TShop& shop, bool withoutPages, QObject* parent = nullptr);

    void Start();
    // The paging ends now (the program is ending): done() follows with what was listed.
    void Stop();
    // The service knows no pages: later passes ask for the whole list at once.
    bool WithoutPages() const { return FWithoutPages; }

signals:
    void done(const TWaitingList& list);

private:
    void askPage();
    void askWholeList();
    void post(const QString& op, const QString& body);
    void answered(const QString& op, const QString& answer, qint64 retryAfterMs);
    void taken(const TWaitingPage& page);
    void finish();

    TShop FShop;
    bool FWithoutPages;
    TWaitingList FList;
    QString FAfter;
    int FPages = 0;
    bool FStopped = false;
    bool FDone = false;
    QPointer<THttpsRequest> FRequest;
};
