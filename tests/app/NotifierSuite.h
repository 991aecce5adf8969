#pragma once

#include "NotifierProcess.h"
#include "PrinterTap.h"
#include "common/DevService.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// The GraphQL requests the service received, as "op arg" texts (the shop's id, the counter's
// statuses, the order's token).
QStringList gqlCalls(DevService& service);
// The same without the catch-up passes' list queries: besides the one at sign-in, each comes at
// a moment of the notifier's own drawing, which may fall into any exchange a test looks at.
QStringList eventCalls(DevService& service);

// A printer stream cut into receipts of the fixture order that differ only in the order
// number (copies made by copyOrders): the numbers in stream order, whether the stream holds
// nothing else, and whether a receipt is still on its way at the end.
struct Receipts {
    QList<int> numbers;
    bool foreign = false;
    bool partial = false;
};
Receipts cut(const QByteArray& stream, const QByteArray& head, const QByteArray& tail);

// The notifier program against the development service, printing on a serial printer that is
// a pseudo-terminal; the fixture order's receipt as the receipt tool makes it.
class NotifierSuite : public ::testing::Test {
protected:
    void SetUp() override;

    // Starts the notifier and waits until it is signed in: socket open, and an event that
    // prints nothing has gone through its counters (the start has left the connect by then).
    void startNotifier(const QString& name, const NotifierOptions& options = {});
    // The receipts printed after byte `from`, once `count` of them are there, or the printer
    // has stayed quiet for quietMs (the program stalled); then after a pause for stray copies.
    Receipts printed(qsizetype from, qsizetype count, int quietMs = 15000);
    // A private mount namespace can be made here (the tests of a refusing data folder).
    static bool canMount();

    DevService service;
    PrinterTap printer;
    std::unique_ptr<Notifier> notifier;
    QByteArray receipt, head, tail;
};
