// The shop's printer is a spooler queue on a print server that takes the connection and never
// answers (or is not there at all, as when cupsd is stopped): the program keeps serving its
// events while it asks the server, and the receipts wait in the program, with the widget's line
// and one box saying the printer is paused, instead of failing one by one.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "ledger/OrderLedger.h"
#include "print/PrintQueue.h"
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
        freshController();
    }
    void freshController() {
        makeController("");
        fm->SInfo.ShopId = "shop-1001";
        fm->SInfo.AuthCode = "fake-auth-1001";
        fm->SInfo.PrinterName = "Counter";
        fm->PrintInfo = TPrintInfo{0, 0, 0, 1};
        fm->ShowWaitForm();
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
        // Each case with a program of its own: the first one's receipts are still held.
        ControllerSuite::TearDown();
        freshController();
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
        // A spooler that does not answer prints nothing: the queue holds the receipts, the
        // widget says so, and one box tells the shop for all three.
        ASSERT_NO_FATAL_FAILURE(settle(60000));
        ASSERT_TRUE(TestUtil::waitFor([&] { return printerLine() == "프린터 일시 중지"; }, 60000))
            << printerLine().toStdString();
        EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
        EXPECT_EQ(boxes.countNotices.value("held"),
                  QStringLiteral("프린터 일시 중지\n주문 3건이 출력을 기다립니다."));
        EXPECT_EQ(fm->PrintQueue().state(), TPrintQueue::State::Held);
        for (const QString& token : tokens) {
            const std::optional<TOrderLedger::Record> r = fm->Ledger->Find(token + "\nORDER");
            ASSERT_TRUE(r) << token.toStdString();
            EXPECT_NE(r->state, TOrderLedger::State::Printed) << token.toStdString();
        }
    }
}
} // namespace
