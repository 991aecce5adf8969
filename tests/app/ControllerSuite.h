#pragma once

#include "app/UFake.h"
#include "common/ServiceSuite.h"
#include "dm/Udm.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class Tfm_wait;

// Tests of the controller against one development service per test program: each test gets a
// fresh data module and controller over a setting.ini of its own, with the trace switched on.
class ControllerSuite : public ServiceSuite {
protected:
    void TearDown() override;

    // Writes setting.ini, then makes the data module (ports loaded) and the controller.
    void makeController(const QString& settingIni);

    // makeController for shop-1001 signed in, printing one copy on the serial printer at port,
    // with a sound of its own for each kind of order.
    void makeShopController(const QString& port, int soundRepeat);

    // The widget once shown, and the printer's line on it (empty while hidden).
    Tfm_wait* widget() const;
    QString printerLine() const;
    // The receipt of that order as the service and the shop's record make it now.
    QByteArray receiptOf(const QString& token) const;
    // The error logs written so far.
    static QString errorLog();

    // Forgets the receipts printed so far, so the same event prints again.
    void forgetPrinted();
    // The ledger says the receipt is on paper, or with the spooler, which prints it by itself.
    bool printed(const QString& token, const QString& status = QStringLiteral("ORDER")) const;
    // Of these tokens, how many printed.
    int printedOf(const QStringList& tokens) const;
    // Records the order as printed before, as an earlier run would have.
    void markPrinted(const QString& token);

    // Trace lines without their time, and those that begin with prefix.
    QStringList traces(const QString& prefix = QString()) const;
    bool traced(const QString& text) const { return traces().contains(text); }
    // Waits (serving events) until no exchange with the printer is outstanding and no receipt
    // is on its way: the printer worker answers later than the call that asked it.
    void settle(int timeoutMs = 20000);
    // An order socket frame handed to the controller, then settled (unless it arrives inside
    // another one, as events do while one is handled).
    void sendFrame(const QByteArray& data, int type = 1);

    // Requests the service received for a GraphQL operation ("count", "order", ...).
    int requestsFor(const QString& op) const;

    std::unique_ptr<Tdm> module;
    // Frames and settles in progress: one inside another does not wait for the outer one.
    int FNested = 0;
    std::unique_ptr<Tfm_orderFake> fm;
};
