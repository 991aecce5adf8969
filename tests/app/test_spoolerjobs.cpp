// A spooler job that does not print brings its order back: a private cupsd whose queue aborts
// the job, then prints it once the queue works again.
#include "../print/PrivateCups.h"
#include "ControllerSuite.h"
#include "api/fun.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "print/ReceiptPrint.h"
#include "wait/UWait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {
const QString kToken = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5";

class SpoolerJobs : public ControllerSuite {
protected:
    void SetUp() override {
        static PrivateCups* shared = nullptr;
        static bool started = false;
        if (!shared) {
            shared = new PrivateCups(TestUtil::makeTempDir("cups"));
            started = shared->start();
        }
        cups = shared;
        if (!started)
            GTEST_SKIP() << "no private cupsd here: " << cups->why().toStdString();
        makeController("");
        fm->SInfo.ShopId = "shop-1001";
        fm->SInfo.AuthCode = "fake-auth-1001";
        fm->PrintInfo = TPrintInfo{0, 0, 0, 1};
        fm->ShowWaitForm();
    }

    QString line() {
        auto* w = qobject_cast<Tfm_wait*>(fm->WaitForm.data());
        return w->lb_printer->isVisibleTo(w) ? w->lb_printer->text() : QString();
    }

    PrivateCups* cups = nullptr;
    FakeSoundPlayer sounds;
    FakeMessageBox boxes;
    // Timers ten times faster: the spooler is asked every 100 ms.
    FakeClock clock{10};
};

TEST_F(SpoolerJobs, AnAbortedJobComesBackAndPrintsOnceTheQueueWorksAgain) {
    // The capture file is a folder: the backend fails and the queue aborts the job.
    const QString file = cups->dir() + "/out/Jam.bin";
    ASSERT_TRUE(QDir().mkpath(file));
    ASSERT_TRUE(cups->addQueue("Jam", "capture:" + file));
    ASSERT_TRUE(cups->admin("lpadmin", {"-p", "Jam", "-o", "printer-error-policy=abort-job"}));
    fm->SInfo.PrinterName = "Jam";
    fm->PrintQueue().SetPrinter("Jam");

    fm->ScWSClientMessage(nullptr,
                          QJsonDocument(QJsonObject{{"token", kToken},
                                                    {"status", "ORDER"},
                                                    {"type", "order"},
                                                    {"order_type", "DELIVERY"}})
                              .toJson(QJsonDocument::Compact),
                          1, true);
    ASSERT_TRUE(TestUtil::waitFor([&] { return line() == "프린터 오류"; }, 20000))
        << line().toStdString();
    EXPECT_EQ(boxes.texts, QStringList{PrinterConnectFailedMessage()});
    EXPECT_EQ(fm->PrintJournal->Size(), 0) << "a job that did not print is not journaled";
    EXPECT_TRUE(traced("SocketClientMsg : tried again later"));

    // The queue works again: the retry prints the receipt, once.
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(cups->admin("cupsenable", {"Jam"}));
    clock.current = clock.current.addSecs(600);
    fm->RetryFailedOrders();
    const QByteArray receipt = MakeOrderReceipt(GetOrderInfo(kToken, fm->SInfo), fm->SInfo);
    ASSERT_TRUE(TestUtil::waitFor([&] { return fm->PrintJournal->Size() == 1; }, 20000));
    EXPECT_EQ(TestUtil::readFile(file), receipt);
    EXPECT_EQ(line(), "");
    // Nothing more comes: neither the aborted job nor another retry.
    clock.current = clock.current.addSecs(600);
    fm->RetryFailedOrders();
    QTest::qWait(500);
    EXPECT_EQ(TestUtil::readFile(file), receipt);
    EXPECT_TRUE(fm->PrintJournal->Contains(kToken, "ORDER"));
}
} // namespace
