// The shop's printer is a spooler queue on a print server that takes the connection and never
// answers (or is not there at all): the program keeps serving its events while each receipt
// waits for the server, each receipt fails within its time limit, and the failed ones wait for
// the retry schedule instead of going straight back into the same wait.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "ledger/OrderLedger.h"
#include "print/ReceiptPrint.h"

#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
const QString kToken = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5";

class HungSpooler : public ControllerSuite {
protected:
    void SetUp() override {
        savedServer = qgetenv("CUPS_SERVER");
        makeController("");
        fm->SInfo.ShopId = "shop-1001";
        fm->SInfo.AuthCode = "fake-auth-1001";
        fm->SInfo.PrinterName = "Counter";
        fm->PrintInfo = TPrintInfo{0, 0, 0, 1};
    }
    void TearDown() override {
        ControllerSuite::TearDown();
        qputenv("CUPS_SERVER", savedServer);
    }

    QByteArray savedServer;
    FakeSoundPlayer sounds;
    FakeMessageBox boxes;
    FakeClock clock;
};

TEST_F(HungSpooler, ThreeOrdersWhileTheServerHangsLeaveTheProgramServingItsEvents) {
    const struct {
        const char* name;
        bool listening;
    } cases[] = {
        {"a server that accepts and never answers", true},
        {"no server on the port", false},
    };
    ASSERT_TRUE(service->copyOrders(kToken, "hung-", 2));
    const QStringList tokens{kToken, "hung-1", "hung-2"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetPrinted();
        boxes.texts.clear();
        boxes.closeNotices();
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (!c.listening)
            server.close();
        qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(port));
        fm->PrintQueue().SetPrinter("Counter");

        // A timer on the UI thread, counted while the orders arrive and wait for the server.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        for (const QString& token : tokens)
            fm->ScWSClientMessage(nullptr, TestUtil::orderEvent(token), 1, true);

        if (c.listening) {
            // A call queued now is served while the printer's exchange is still outstanding.
            bool served = false;
            int outstanding = 0;
            QMetaObject::invokeMethod(
                fm.get(),
                [&] {
                    served = true;
                    outstanding = fm->PrinterWorker().Outstanding();
                },
                Qt::QueuedConnection);
            ASSERT_TRUE(TestUtil::waitFor([&] { return served; }, 5000));
            EXPECT_GT(outstanding, 0);
            const int before = ticks;
            ASSERT_TRUE(TestUtil::waitFor([&] { return ticks >= before + 5; }, 5000));
            EXPECT_GT(fm->PrinterWorker().Outstanding(), 0);
        }
        // Each receipt fails within its time limit; the shop is told.
        ASSERT_NO_FATAL_FAILURE(settle(60000));
        EXPECT_TRUE(boxes.texts.contains(PrinterConnectFailedMessage()));
        for (const QString& token : tokens) {
            const std::optional<TOrderLedger::Record> r = fm->Ledger->Find(token + "\nORDER");
            ASSERT_TRUE(r) << token.toStdString();
            EXPECT_EQ(r->state, TOrderLedger::State::Waiting) << token.toStdString();
            EXPECT_EQ(r->reason, "retry") << token.toStdString();
        }
        // Not yet due: nothing goes back to the server at once.
        fm->RetryFailedOrders();
        EXPECT_EQ(fm->PrinterWorker().Outstanding(), 0);
        EXPECT_TRUE(fm->PrintQueue().isEmpty());
        EXPECT_EQ(fm->PrintQueue().state(), TPrintQueue::State::Idle);
    }
}
} // namespace
