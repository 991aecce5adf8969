// Order events handled by the controller against the development service, printing on a
// pseudo-terminal serial printer.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/PtyPair.h"
#include "common/TestUtil.h"
#include "dm/TScWSClient.h"
#include "platform/Paths.h"
#include "print/ReceiptPrint.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {
const QString kToken = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5";
const QByteArray kReceiptEnd = "\n\n\n\n\n\x1bi";
const QString kBox = "오류가 발생했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요.";

QByteArray event(const QString& status, const QString& type, const QString& orderType,
                 const QString& token = kToken) {
    return TestUtil::orderEvent(token, status, type, orderType);
}

class Orders : public ControllerSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer.ok());
        ASSERT_NO_FATAL_FAILURE(makeShopController(printer.slavePath(), 2));
    }

    void send(const QByteArray& data, int type = 1) { sendFrame(data, type); }

    // Receipts that reached the printer.
    int receipts() { return int(printer.read(1 << 20, 300).count(kReceiptEnd)); }

    // Receipts printed by action, read off the line while it runs: more than the line holds.
    int receiptsDuring(const std::function<void()>& action) {
        std::atomic<bool> done{false};
        QByteArray bytes;
        std::thread reader([&] {
            while (!done)
                bytes += printer.read(1 << 16, 20);
        });
        action();
        done = true;
        reader.join();
        return int(bytes.count(kReceiptEnd)) + receipts();
    }

    PtyPair printer;
    FakeSoundPlayer sounds;
    FakeMessageBox boxes;
    FakeClock clock;
};
} // namespace

TEST_F(Orders, DecisionTable) {
    struct Case {
        const char* status;
        const char* type;
        const char* orderType;
        int printType, printTime, printCnt, repeat;
        const char* sound; // what is heard, "" for nothing
        int copies;
    } cases[] = {
        {"ORDER", "order", "DELIVERY", 0, 0, 0, 2, "loop:/snd/d.wav", 1},
        {"ORDER", "order", "DELIVERY", 1, 0, 2, 2, "loop:/snd/d.wav", 3},
        {"ORDER", "order", "TAKEOUT", 0, 0, 0, 0, "once:/snd/t.wav", 1},
        {"ORDER", "order", "SHOP", 0, 0, 0, 1, "once:/snd/s.wav", 1},
        {"ORDER", "order", "TAKEOUT", 1, 0, 0, 2, "loop:/snd/t.wav", 0},
        {"ORDER", "order", "DELIVERY", 0, 1, 0, 2, "loop:/snd/d.wav", 0},
        {"ORDER", "order", "delivery", 0, 0, 0, 2, "", 1},
        {"WORKING", "order", "DELIVERY", 1, 1, 0, 2, "", 1},
        {"WORKING", "order", "SHOP", 0, 1, 0, 2, "", 1},
        {"WORKING", "order", "SHOP", 1, 1, 0, 2, "", 0},
        {"WORKING", "order", "DELIVERY", 0, 0, 0, 2, "", 0},
        {"CANCEL", "order", "DELIVERY", 0, 0, 0, 2, "", 0},
        {"CANCEL", "order", "DELIVERY", 0, 1, 0, 2, "", 0},
        {"ORDER", "direct", "DELIVERY", 1, 1, 0, 2, "", 1},
        {"CANCEL", "direct", "TAKEOUT", 1, 1, 0, 2, "", 1},
        {"ORDER", "order", "DELIVERY", 0, 0, -1, 2, "loop:/snd/d.wav", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1/%2/%3 type %4 time %5 cnt %6")
                         .arg(c.status, c.type, c.orderType)
                         .arg(c.printType)
                         .arg(c.printTime)
                         .arg(c.printCnt)
                         .toStdString());
        sounds.calls.clear();
        forgetPrinted();
        fm->PrintInfo = TPrintInfo{c.printCnt, c.printType, c.printTime, 1};
        fm->SInfo.Sound_Repeat = c.repeat;
        send(event(c.status, c.type, c.orderType));
        const QStringList heard = sounds.calls.filter(":");
        EXPECT_EQ(heard.join(","), QString(c.sound));
        EXPECT_EQ(receipts(), c.copies);
    }
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(Orders, CopiesArePausedAndTheCountsRefreshed) {
    fm->PrintInfo.PrintCnt = 2;
    clock.intervals.clear();
    QString shown;
    QObject::connect(fm.get(), &Tfm_orderFake::totalCntChanged,
                     [&](const QString& n) { shown = n; });
    send(event("ORDER", "order", "DELIVERY"));
    EXPECT_EQ(receipts(), 3);
    // A pause after each copy, as a timer.
    EXPECT_EQ(clock.intervals.count(TOrderPrinting::kCopyPauseMs), 3);
    EXPECT_EQ(requestsFor("count"), 2);
    EXPECT_EQ(requestsFor("order"), 1);
    EXPECT_EQ(shown, fm->TotalCnt);
    EXPECT_NE(shown, "0");
}

TEST_F(Orders, FramesThatEndEarly) {
    struct Case {
        const char* name;
        QByteArray data;
        int type;
        int countQueries; // the counters run before the message is read
    } cases[] = {
        {"close frame", "bye", 2, 0},
        {"empty frame", "", 1, 0},
        {"not UTF-8", "\xff\xfe{", 1, 0},
        {"a fragment of an object", R"({"token":"5d3e)", 1, 2},
        {"no token", R"({"status":"ORDER"})", 1, 2},
        {"no status", R"({"token":"x"})", 1, 2},
        {"a JSON array", R"([1,2])", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->clearRecords();
        TDebugWindow::Clear();
        send(c.data, c.type);
        EXPECT_EQ(requestsFor("count"), c.countQueries);
        EXPECT_EQ(requestsFor("order"), 0);
        EXPECT_EQ(receipts(), 0);
        const QStringList kinds = traces("SocketClientMsg Type = ");
        ASSERT_EQ(kinds.size(), 1);
        EXPECT_EQ(kinds[0],
                  c.type == 2 ? "SocketClientMsg Type = mtClose" : "SocketClientMsg Type = mtText");
    }
    // A binary frame is handled like a text frame.
    send(event("ORDER", "order", "DELIVERY"), 0);
    EXPECT_EQ(receipts(), 1);
}

TEST_F(Orders, UnknownOrderIsNotRetried) {
    send(event("ORDER", "order", "DELIVERY", "no-such-token"));
    EXPECT_EQ(requestsFor("order"), 1);
    EXPECT_EQ(traces("SocketClientMsg errMsg : "),
              QStringList{"SocketClientMsg errMsg : 결과없음"});
    EXPECT_TRUE(traces("SocketClientMsg retry").isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(receipts(), 0);
}

TEST_F(Orders, FetchRetries) {
    struct Case {
        int failures;
        int copies;
        QStringList boxes;
    } cases[] = {
        {5, 0, {kBox}},
        {2, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        forgetPrinted();
        service->clearRecords();
        TDebugWindow::Clear();
        boxes.texts.clear();
        clock.intervals.clear();
        ASSERT_TRUE(service->setFault(DevService::Status, 500, "order", c.failures));
        send(event("ORDER", "order", "DELIVERY"));
        QStringList retries;
        for (int i = 1; i <= c.failures; ++i)
            retries << QString("SocketClientMsg retry : %1").arg(i);
        EXPECT_EQ(traces("SocketClientMsg retry : "), retries);
        EXPECT_EQ(clock.intervals.count(TOrderPrinting::kFetchPauseMs), c.failures);
        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_EQ(receipts(), c.copies);
        service->clearFaults();
    }
}

TEST_F(Orders, LoopingSoundStopsWhenNothingWaits) {
    send(event("ORDER", "order", "TAKEOUT"));
    EXPECT_EQ(sounds.calls, QStringList{"loop:/snd/t.wav"});
    receipts();

    // Every order taken: the next event finds no order waiting and ends the alarm.
    for (const char* token : {"5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5", "tok-takeout-0002"})
        ASSERT_TRUE(service->setOrderStatus(token, "WORKING"));
    sounds.calls.clear();
    send(event("WORKING", "order", "TAKEOUT"));
    EXPECT_EQ(sounds.calls, QStringList{"stop"});
    // A failing wait count counts as nothing waiting.
    ASSERT_TRUE(service->setOrderStatus("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5", "ORDER"));
    ASSERT_TRUE(service->setFault(DevService::Errors, 0, "count"));
    sounds.calls.clear();
    send(event("WORKING", "order", "TAKEOUT"));
    EXPECT_EQ(sounds.calls, QStringList{"stop"});
    ASSERT_TRUE(service->setOrderStatus("tok-takeout-0002", "PAY"));
}

TEST_F(Orders, NoSoundChosenStillPrints) {
    fm->SInfo.SoundFile_S.clear();
    send(event("ORDER", "order", "SHOP"));
    EXPECT_TRUE(sounds.calls.filter(":").isEmpty());
    EXPECT_EQ(receipts(), 1);
}

TEST_F(Orders, EventsArrivingDuringOneAreHandledAfterItInOrder) {
    // The order query answers slowly; the next events arrive while the first is in it.
    ASSERT_TRUE(service->setFault(DevService::Slow, 300, "order", 1));
    ASSERT_TRUE(service->copyOrders(kToken, "queued-", 2));
    QTimer::singleShot(50, fm.get(),
                       [&] { send(event("ORDER", "order", "DELIVERY", "queued-1")); });
    QTimer::singleShot(60, fm.get(),
                       [&] { send(event("ORDER", "order", "DELIVERY", "queued-2")); });
    send(event("ORDER", "order", "DELIVERY"));
    EXPECT_EQ(receipts(), 3);
    // One handler at a time: three fetches, in sequence.
    EXPECT_EQ(requestsFor("order"), 3);
}

TEST_F(Orders, EventsDuringTheReprintQuestionAreHeardAtOnceAndPrintAfterIt) {
    // The printer is unplugged: the first receipt asks whether to print again.
    const auto usePort = [&](const QString& port) {
        ASSERT_TRUE(TestUtil::writeFile(
            Paths::SettingIni(),
            QString("[ComPort]\nPort=%1\nBaudRate=115200\n").arg(port).toUtf8()));
        dm->PortInit();
    };
    usePort("/dev/ttyBO-none");
    const QString failed = "ComPortException ComportMsg : Unable to open com port /dev/ttyBO-none";
    const qsizetype failedBefore = errorLog().count(failed);
    QStringList heard;
    int waitCounts = -1, fetches = -1;
    boxes.onQuestion = [&](const QString&) {
        service->clearRecords();
        sounds.calls.clear();
        send(event("ORDER", "order", "TAKEOUT", "tok-takeout-0002"));
        heard = sounds.calls.filter(":");
        // The first order's total may still be on its way when the question opens (it opens
        // inside that exchange's wait); its waiting count can only follow the answer.
        waitCounts = 0;
        for (const QJsonObject& r : requests("count"))
            waitCounts += r["args"].toObject()["status"].toString() == "ORDER,PAY";
        fetches = requestsFor("order");
        // Plugged in again, and the shop answers OK.
        usePort(printer.slavePath());
        boxes.onQuestion = nullptr;
        return IMessageBox::Ok;
    };
    send(event("ORDER", "order", "DELIVERY"));
    EXPECT_EQ(boxes.texts, QStringList{PrintRetryQuestion()});
    EXPECT_EQ(heard, QStringList{"loop:/snd/t.wav"});
    EXPECT_EQ(waitCounts, 1);
    EXPECT_EQ(fetches, 0) << "the second order was fetched while the question waited";
    EXPECT_EQ(errorLog().count(failed) - failedBefore, 1);

    // The first receipt once, then the second once.
    const QByteArray first = receiptOf(kToken);
    const QByteArray second = receiptOf("tok-takeout-0002");
    EXPECT_EQ(printer.read(first.size() + second.size() + 1, 1000), first + second);
}

// An unplugged serial printer asks for each copy: OK prints that copy again from a fresh open,
// Cancel gives it up and the next copy is tried; an order declined throughout is not retried.
TEST_F(Orders, ADeclinedReprintEndsThatCopyAndTheNextCopyAsksAgain) {
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(),
                                    "[ComPort]\nPort=/dev/ttyBO-none\nBaudRate=115200\n"));
    dm->PortInit();
    fm->PrintInfo.PrintCnt = 1;
    const QString failed = "ComPortException ComportMsg : Unable to open com port /dev/ttyBO-none";
    const qsizetype failedBefore = errorLog().count(failed);
    boxes.setNextAnswer(IMessageBox::Ok); // copy 1: once more, then Cancel; copy 2: Cancel
    send(event("ORDER", "order", "DELIVERY"));
    EXPECT_EQ(boxes.texts, QStringList(3, PrintRetryQuestion()));
    EXPECT_EQ(errorLog().count(failed) - failedBefore, 3);
    EXPECT_EQ(traces("출력 정상 : ").size(), 0);
    const std::optional<TOrderLedger::Record> r = fm->Ledger->Find(QString(kToken) + "\nORDER");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, TOrderLedger::State::GivenUp);
    EXPECT_EQ(r->reason, "declined");
    clock.current = clock.current.addSecs(600);
    fm->RetryFailedOrders();
    settle();
    EXPECT_EQ(boxes.texts.size(), 3);
    EXPECT_EQ(receipts(), 0);
}

// The exit question (like sign-out's and the update's) holds no receipt: an owner who leaves it
// open while cooking still gets every order on paper.
TEST_F(Orders, AQuestionFromElsewhereHoldsNoReceipt) {
    int fetches = -1, printedMeanwhile = -1;
    QStringList heard;
    boxes.onQuestion = [&](const QString&) {
        send(event("ORDER", "order", "SHOP"));
        heard = sounds.calls.filter(":");
        TestUtil::waitFor([&] {
            return requestsFor("order") == 1 && !fm->Printing() &&
                   fm->PrintQueue().state() == TPrintQueue::State::Idle;
        });
        fetches = requestsFor("order");
        printedMeanwhile = receipts();
        return IMessageBox::Cancel;
    };
    fm->pop_exitClick();
    EXPECT_EQ(heard, QStringList{"loop:/snd/s.wav"});
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(printedMeanwhile, 1);
}

TEST_F(Orders, ObjectAndArrayMembersAreReadAsTheirJsonText) {
    // "type" is an object: not "direct", so the filters apply and the new order prints.
    send(QString(R"({"token":"%1","status":"ORDER","type":{"kind":"x"},"order_type":"DELIVERY"})")
             .arg(kToken)
             .toUtf8());
    EXPECT_EQ(receipts(), 1);
    send(R"({"token":{"a":[1,2]},"status":["ORDER"],"type":"order","order_type":"SHOP"})");
    EXPECT_TRUE(traced(R"(SocketClientMsg : {"a":[1,2]})"));
    EXPECT_TRUE(traced("SocketClientMsg : print pass.."));
    EXPECT_EQ(receipts(), 0);
}

TEST_F(Orders, AnEventPrintsOnceUnlessTheServiceAsksForAReprint) {
    send(event("ORDER", "order", "DELIVERY"));
    EXPECT_EQ(receipts(), 1);
    // The same event again (a resend, a reconnect): nothing, not even a fetch.
    service->clearRecords();
    send(event("ORDER", "order", "DELIVERY"));
    EXPECT_EQ(receipts(), 0);
    EXPECT_EQ(requestsFor("order"), 0);
    EXPECT_TRUE(traced("SocketClientMsg : already printed"));
    // Its next status is another event, and "direct" is the service's explicit reprint.
    fm->PrintInfo.PrintTime = 1;
    send(event("WORKING", "order", "DELIVERY"));
    EXPECT_EQ(receipts(), 1);
    send(event("ORDER", "direct", "DELIVERY"));
    send(event("ORDER", "direct", "DELIVERY"));
    EXPECT_EQ(receipts(), 2);
    // The ledger outlives the controller.
    TOrderLedger again(fm->Ledger->Path(), fm->Ledger->SparePath());
    again.Open();
    for (const char* status : {"ORDER", "WORKING"}) {
        const std::optional<TOrderLedger::Record> r = again.Find(kToken + '\n' + status);
        ASSERT_TRUE(r) << status;
        EXPECT_EQ(r->state, TOrderLedger::State::Printed) << status;
    }
}

TEST_F(Orders, CatchUpIsOffWithoutAWindowOrWhenReceiptsPrintLater) {
    ASSERT_TRUE(service->newOrder("cu-off-1", kToken, 5, "TAKEOUT"));
    for (const char* ini : {"[SET]\nCatchUpMinutes=0\n", "[SET]\n"}) {
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), ini));
        fm->PrintInfo.PrintTime = QByteArray(ini).contains("=0") ? 0 : 1;
        fm->CatchUp();
        settle();
        EXPECT_EQ(receipts(), 0) << ini;
    }
    ASSERT_TRUE(service->setOrderStatus("cu-off-1", "DONE"));
}

// Every waiting order paid within the window and not yet printed prints once, oldest first,
// however many there are and however the list comes in pages; taken and older orders do not.
TEST_F(Orders, CatchUpPrintsEveryOrderMissedWithinTheWindow) {
    const struct {
        const char* name;
        int waiting, journaled, pageSize;
        bool notice;
        bool pagesRefused; // the service answers the paged query with "errors"
    } cases[] = {
        {"fifty waiting, eighteen printed before", 50, 18, 0, true, false},
        {"the same in pages of seven", 50, 18, 7, true, false},
        {"ten: no notice", 10, 0, 4, false, false},
        {"eleven: the notice", 11, 0, 0, true, false},
        {"a service without pages", 12, 2, 0, false, true},
    };
    QStringList notices;
    int batch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++batch;
        ASSERT_TRUE(service->setPageSize(c.pageSize));
        QStringList due, made;
        for (int i = 1; i <= c.waiting; ++i) {
            made << QString("cu%1-%2").arg(batch).arg(i);
            // Oldest first, all within the window of 30 minutes.
            ASSERT_TRUE(service->newOrder(made.last(), kToken, 25 - 25 * i / c.waiting));
            if (i <= c.journaled)
                markPrinted(made.last());
            else
                due << made.last();
        }
        // Taken by the shop already, and paid before the window.
        made << QString("cu%1-working").arg(batch) << QString("cu%1-old").arg(batch);
        ASSERT_TRUE(service->newOrder(made.at(made.size() - 2), kToken, 2));
        ASSERT_TRUE(service->setOrderStatus(made.at(made.size() - 2), "WORKING"));
        ASSERT_TRUE(service->newOrder(made.last(), kToken, 45));
        TDebugWindow::Clear();
        boxes.texts.clear();
        boxes.closeNotices();
        sounds.calls.clear();
        service->clearRecords();
        if (c.pagesRefused) {
            ASSERT_TRUE(service->setFault(DevService::Errors, 0, "orderList", 1));
        }

        EXPECT_EQ(receiptsDuring([&] {
                      fm->CatchUp();
                      settle();
                  }),
                  due.size());
        QStringList expected;
        if (c.pagesRefused)
            expected << "CatchUp : no pages, the whole list";
        for (const QString& t : std::as_const(due))
            expected << "CatchUp : " + t;
        EXPECT_EQ(traces("CatchUp : "), expected);
        QStringList fetched;
        for (const QJsonObject& r : requests("order"))
            fetched << r["args"].toObject()["token"].toString();
        EXPECT_EQ(fetched, due);
        EXPECT_EQ(sounds.calls.filter(":").size(), 1);
        const QString notice = QString("놓친 주문 %1건을 출력합니다.").arg(due.size());
        EXPECT_EQ(boxes.texts, c.notice ? QStringList{notice} : QStringList());
        EXPECT_TRUE(
            errorLog().contains(QString("CatchUp : %1 missed orders to print").arg(due.size())));
        // Caught up once only; a service without pages is not asked for them again.
        TDebugWindow::Clear();
        service->clearRecords();
        fm->CatchUp();
        settle();
        EXPECT_EQ(receipts(), 0);
        EXPECT_TRUE(traces("CatchUp : ").isEmpty());
        const QList<QJsonObject> lists = requests("orderList");
        ASSERT_FALSE(lists.isEmpty());
        EXPECT_EQ(lists.first()["body"].toString().contains("pageInfo"), !c.pagesRefused);

        for (const QString& token : std::as_const(made))
            ASSERT_TRUE(service->setOrderStatus(token, "DONE"));
    }
    ASSERT_TRUE(service->setPageSize(0));
}

// While connected, catch-up runs every five minutes: an order whose event never came prints,
// and nothing prints twice.
TEST_F(Orders, TheRegularCatchUpPrintsAnOrderWhoseEventNeverCame) {
    ASSERT_TRUE(service->newOrder("cu-timer-1", kToken, 1, "TAKEOUT"));
    dm->ScWSClient->Connect(fm->SocketUrl());
    ASSERT_EQ(dm->ScWSClient->State(), sOpen);
    fm->CatchUpAfterConnect();
    settle();
    EXPECT_EQ(receipts(), 1);
    EXPECT_TRUE(fm->Timer_catchUp->isActive());
    // The first pass comes at this shop's own phase within the period, then every period.
    EXPECT_LE(fm->Timer_catchUp->interval(), 300000);

    ASSERT_TRUE(service->newOrder("cu-timer-2", kToken, 0, "TAKEOUT"));
    fm->Timer_catchUpTimer();
    settle();
    EXPECT_EQ(receipts(), 1);
    EXPECT_TRUE(traced("CatchUp : cu-timer-2"));
    EXPECT_EQ(fm->Timer_catchUp->interval(), 300000);
    fm->Timer_catchUpTimer();
    settle();
    EXPECT_EQ(receipts(), 0);

    // Not connected: the pass asks nothing.
    dm->ScWSClient->Close();
    ASSERT_TRUE(TestUtil::waitFor([] { return dm->ScWSClient->State() != sOpen; }));
    ASSERT_TRUE(service->newOrder("cu-timer-3", kToken, 0, "TAKEOUT"));
    service->clearRecords();
    fm->Timer_catchUpTimer();
    EXPECT_EQ(requestsFor("orderList"), 0);
    for (const char* t : {"cu-timer-1", "cu-timer-2", "cu-timer-3"})
        ASSERT_TRUE(service->setOrderStatus(t, "DONE"));
}

TEST_F(Orders, FailedOrdersPrintOnceTheyCanWithGrowingPauses) {
    // Five failed fetches: the order is tried again at a later connection check.
    ASSERT_TRUE(service->setFault(DevService::Status, 500, "order", 5));
    send(event("ORDER", "order", "DELIVERY"));
    EXPECT_EQ(receipts(), 0);
    fm->RetryFailedOrders();
    settle();
    EXPECT_EQ(receipts(), 0) << "tried again before its pause";
    clock.current = clock.current.addSecs(31);
    fm->RetryFailedOrders();
    settle();
    EXPECT_EQ(receipts(), 1);
    clock.current = clock.current.addSecs(600);
    fm->RetryFailedOrders();
    settle();
    EXPECT_EQ(receipts(), 0);

    // A device printer that is missing and then comes back.
    const QString folder = TestUtil::makeTempDir("retry-printer") + "/later";
    fm->SInfo.PrinterName = folder + "/lp.bin";
    send(event("ORDER", "order", "TAKEOUT", "tok-takeout-0002"));
    EXPECT_EQ(boxes.texts.filter("프린터").size(), 1);
    clock.current = clock.current.addSecs(61);
    fm->RetryFailedOrders();
    settle();
    EXPECT_FALSE(QFile::exists(fm->SInfo.PrinterName));
    ASSERT_TRUE(QDir().mkpath(folder));
    clock.current = clock.current.addSecs(61);
    fm->RetryFailedOrders();
    settle();
    const QByteArray printed = TestUtil::readFile(fm->SInfo.PrinterName);
    EXPECT_EQ(printed.count(kReceiptEnd), 1);
    clock.current = clock.current.addSecs(600);
    fm->RetryFailedOrders();
    settle();
    EXPECT_EQ(TestUtil::readFile(fm->SInfo.PrinterName), printed);
}

TEST_F(Orders, TheReceiptIsFetchedBeforeTheCountersUnlessTheFetchMustWait) {
    // The counters follow the fetch; a fetch that fails lets them go before its retries.
    const struct {
        const char* name;
        int failedFetches;
        QStringList asked;
    } cases[] = {
        {"answered at once", 0, {"order", "count", "count"}},
        {"fetched on the third try", 2, {"order", "count", "count", "order", "order"}},
    };
    ASSERT_TRUE(service->copyOrders(kToken, "first-", 2));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->clearRecords());
        if (c.failedFetches > 0) {
            ASSERT_TRUE(service->setFault(DevService::Errors, 0, "order", c.failedFetches));
        }
        sounds.calls.clear();
        send(event("ORDER", "order", "DELIVERY", QString("first-%1").arg(++n)));
        QStringList asked;
        for (const QJsonValue& r : service->requests())
            asked << r.toObject().value("op").toString();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(sounds.calls, QStringList{"loop:/snd/d.wav"}); // not stopped by its counters
        EXPECT_EQ(receipts(), 1);
    }
}

// Catch-up looks back over the whole time the program was away, on the service's clock: an
// outage longer than the set window loses nothing, whatever the PC's clock says.
TEST_F(Orders, CatchUpCoversTheWholeOutageOnTheServicesClock) {
    const struct {
        const char* name;
        qint64 pcAheadSecs;
    } cases[] = {
        {"the PC's clock right", 0},
        {"the PC's clock a day ahead", 24 * 3600},
        {"the PC's clock an hour behind", -3600},
    };
    const QString skewNote = "ServiceClock : the PC's clock is";
    const qsizetype notedBefore = errorLog().count(skewNote);
    int batch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++batch;
        clock.current = QDateTime::currentDateTime().addSecs(c.pcAheadSecs);
        // The socket was last known open 41 minutes ago (the service's time): 40 minutes away.
        fm->Ledger->SetLastOpen(QDateTime::currentDateTimeUtc().addSecs(-41 * 60));
        QStringList due, made;
        // Printed just before the outage, within the margin: not again.
        made << QString("out%1-before").arg(batch);
        ASSERT_TRUE(service->newOrder(made.last(), kToken, 42, "TAKEOUT"));
        markPrinted(made.last());
        for (int i = 0; i < 10; ++i) {
            made << QString("out%1-%2").arg(batch).arg(i);
            due << made.last();
            ASSERT_TRUE(service->newOrder(made.last(), kToken, 40 - 4 * i, "TAKEOUT"));
        }
        service->clearRecords();
        EXPECT_EQ(receiptsDuring([&] {
                      fm->CatchUp();
                      settle();
                  }),
                  10);
        QStringList fetched;
        for (const QJsonObject& r : requests("order"))
            fetched << r["args"].toObject()["token"].toString();
        EXPECT_EQ(fetched, due);
        // Caught up: the next pass looks back only to this one.
        EXPECT_EQ(receiptsDuring([&] {
                      fm->CatchUp();
                      settle();
                  }),
                  0);
        for (const QString& token : std::as_const(made))
            ASSERT_TRUE(service->setOrderStatus(token, "DONE"));
    }
    // The PC's clock a day off is said once in the error log.
    EXPECT_EQ(errorLog().count(skewNote), notedBefore + 1);
}

// An order waiting for its retry is held by the ledger: the catch-up passes meanwhile neither
// hear, fetch nor announce it again; its retry prints it once.
TEST_F(Orders, AnOrderWaitingForItsRetryIsNotMissedAgain) {
    ASSERT_TRUE(service->newOrder("retry-cu-1", kToken, 1, "TAKEOUT"));
    ASSERT_TRUE(service->setFault(DevService::Status, 500, "order", 5));
    send(event("ORDER", "order", "TAKEOUT", "retry-cu-1"));
    EXPECT_EQ(receipts(), 0);
    EXPECT_EQ(sounds.calls.filter(":"), QStringList{"loop:/snd/t.wav"});
    EXPECT_EQ(boxes.texts, QStringList{kBox});
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        service->clearRecords();
        sounds.calls.clear();
        clock.current = clock.current.addSecs(5);
        fm->CatchUp();
        settle();
        EXPECT_EQ(receipts(), 0);
        EXPECT_EQ(requestsFor("order"), 0);
        EXPECT_TRUE(sounds.calls.filter(":").isEmpty());
        EXPECT_EQ(boxes.texts, QStringList{kBox});
    }
    clock.current = clock.current.addSecs(31);
    service->clearRecords();
    fm->RetryFailedOrders();
    settle();
    EXPECT_EQ(receipts(), 1);
    EXPECT_EQ(requestsFor("order"), 1);
    fm->CatchUp();
    settle();
    EXPECT_EQ(receipts(), 0);
    ASSERT_TRUE(service->setOrderStatus("retry-cu-1", "DONE"));
}

// At the first sign-in of a run, what an earlier run left unfinished prints, whatever the
// catch-up window says; what is older than twelve hours is named instead of printed.
TEST_F(Orders, UnfinishedOrdersOfAnEarlierRunPrintOnceAndStaleOnesAreNamed) {
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), "[SET]\nCatchUpMinutes=0\n"));
    const QDateTime start = clock.current;
    const struct {
        const char* token;
        int hoursAgo;
        TOrderLedger::State state;
    } left[] = {
        {"resume-stale", 13, TOrderLedger::State::Announced},
        {"resume-announced", 3, TOrderLedger::State::Announced},
        {"resume-handed", 1, TOrderLedger::State::Handed},
        {"resume-printed", 1, TOrderLedger::State::Printed},
    };
    for (const auto& l : left) {
        ASSERT_TRUE(service->newOrder(l.token, kToken, 5, "TAKEOUT"));
        clock.current = start.addSecs(-3600LL * l.hoursAgo);
        QJsonObject e{{"token", l.token}, {"status", "ORDER"}, {"type", "order"}};
        ASSERT_TRUE(fm->Ledger->Announce(&e));
        if (l.state == TOrderLedger::State::Handed)
            fm->Ledger->Handed(TOrderLedger::KeyFor(e), 1, 0);
        else
            fm->Ledger->Set(TOrderLedger::KeyFor(e), l.state);
    }
    clock.current = start;
    EXPECT_EQ(receiptsDuring([&] {
                  fm->ResumeUnfinished();
                  fm->PrintQueue().Run();
                  settle();
                  fm->ResumeUnfinished();
                  fm->PrintQueue().Run();
                  settle();
              }),
              2);
    QStringList fetched;
    for (const QJsonObject& r : requests("order"))
        fetched << r["args"].toObject()["token"].toString();
    EXPECT_EQ(fetched, QStringList({"resume-announced", "resume-handed"}));
    EXPECT_EQ(boxes.texts, QStringList{"출력하지 못한 지난 주문 1건이 있습니다."});
    EXPECT_TRUE(errorLog().contains("resume-stale ORDER"));
    EXPECT_FALSE(printed("resume-stale"));
    for (const auto& l : left)
        ASSERT_TRUE(service->setOrderStatus(l.token, "DONE"));
}
