// Power cuts in a burst of orders: the notifier program killed at random moments while 90 orders
// print, and the last quarter of its ledger's log cut off before each restart, as a power cut
// loses what the disk was never told to keep. Every order's event comes again after each start.
// Each order prints, and a cut prints again at most the order then in flight. Against the
// development service and a serial printer on a pseudo-terminal.
#include "NotifierSuite.h"
#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
constexpr int kOrders = 90;
constexpr int kCuts = 4;

class PowerCut : public NotifierSuite {
protected:
    void TearDown() override {
        notifier.reset();
        QDir(QDir::tempPath() + "/" + kName).removeRecursively();
    }

    // The whole receipts in the stream, by order number; a receipt torn by the kill is not one.
    QList<int> wholeReceipts(const QByteArray& stream) const {
        QList<int> numbers;
        qsizetype at = stream.indexOf(head);
        while (at >= 0) {
            const qsizetype next = stream.indexOf(head, at + head.size());
            const QByteArray one = stream.mid(at, next < 0 ? -1 : next - at);
            if (one.size() == head.size() + 4 + tail.size() && one.endsWith(tail))
                numbers << one.mid(head.size(), 4).toInt();
            at = next;
        }
        return numbers;
    }
    void pushAll() {
        for (int n = 1; n <= kOrders; ++n)
            ASSERT_EQ(service.push(kE2eShopId, TestUtil::orderEvent(kPrefix + QString::number(n))),
                      1);
    }

    const QString kName = QStringLiteral("powercut");
    const QString kPrefix = QStringLiteral("cut-");
};

TEST_F(PowerCut, EachOrderPrintsAndACutPrintsAgainAtMostTheOrderInFlight) {
    ASSERT_TRUE(service.copyOrders(kE2eOrderToken, kPrefix, kOrders));
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    std::printf("seed %u\n", seed);
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());

    const NotifierOptions options{.timeScale = 10};
    ASSERT_NO_FATAL_FAILURE(startNotifier(kName, options));
    notifier->keepProfile();
    const qsizetype from = printer.bytes().size();
    const auto printedSoFar = [&] { return wholeReceipts(printer.bytes().mid(from)); };
    ASSERT_NO_FATAL_FAILURE(pushAll());

    QList<int> atCuts;
    for (int cut = 0; cut < kCuts; ++cut) {
        // A moment within the burst: after some receipts more, and a little into the next.
        const qsizetype before = printedSoFar().size();
        const qsizetype until = before + 3 + random.bounded(kOrders / (kCuts + 1));
        ASSERT_TRUE(TestUtil::waitFor([&] { return printedSoFar().size() >= until; }, 60000))
            << printedSoFar().size() << " of " << until << " receipts; "
            << notifier->errorLog().toStdString();
        QThread::usleep(random.bounded(40000));
        notifier->killHard();
        // What the printer line still held.
        TestUtil::waitFor([] { return false; }, 200);
        const QList<int> atCut = printedSoFar();

        const QString wal = notifier->dataDir() + "/orders.db-wal";
        QFile log(wal);
        if (log.exists()) {
            ASSERT_TRUE(log.resize(log.size() * 3 / 4));
        }
        ASSERT_TRUE(service.clearRecords());
        notifier = std::make_unique<Notifier>(kName, service, printer.device(),
                                              NotifierOptions{.timeScale = 10, .restart = true});
        notifier->keepProfile();
        ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kE2eShopId) == 1; }, 30000))
            << "the notifier did not open the order socket again";
        ASSERT_NO_FATAL_FAILURE(pushAll());

        // Where the receipts after this cut begin.
        atCuts << int(atCut.size());
    }
    ASSERT_TRUE(TestUtil::waitFor(
        [&] {
            QList<int> all = printedSoFar();
            std::sort(all.begin(), all.end());
            all.erase(std::unique(all.begin(), all.end()), all.end());
            return all.size() >= kOrders;
        },
        90000))
        << notifier->errorLog().toStdString();
    // Stray receipts would come by now.
    TestUtil::waitFor([] { return false; }, 2000);
    EXPECT_EQ(notifier->terminate(), 0);

    const QList<int> all = printedSoFar();
    QHash<int, int> times;
    for (int n : all)
        ++times[n];
    for (int n = 1; n <= kOrders; ++n)
        EXPECT_GE(times.value(n), 1) << "order " << n << " was lost";
    // Each cut's own second prints: receipts of orders that had printed before that cut, printed
    // between it and the next one.
    for (int cut = 0; cut < kCuts; ++cut) {
        const qsizetype start = atCuts[cut];
        const qsizetype end = cut + 1 < kCuts ? atCuts[cut + 1] : all.size();
        const QList<int> earlier = all.mid(0, start);
        int again = 0;
        for (qsizetype i = start; i < end; ++i)
            again += earlier.contains(all[i]) ? 1 : 0;
        EXPECT_LE(again, 1) << "cut " << cut + 1 << " printed " << again << " orders again";
    }
    int twice = 0;
    for (int n = 1; n <= kOrders; ++n)
        twice += std::max(times.value(n) - 1, 0);
    std::printf("%d cuts, %d receipt(s) printed twice\n", kCuts, twice);
    EXPECT_LE(twice, kCuts);
}
} // namespace
