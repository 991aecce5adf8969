// The screen stays answered whatever the ledger's file does: the notifier on a real X server
// (Xvfb) answers a window manager's _NET_WM_PING within 250 ms at every ping, from its first
// window (the sign-in) until well after the last order, while another program holds the ledger's
// write lock for 10 s as orders arrive, and while a start prunes 10^6 records past the week. In
// both the first receipt comes within 1.5 s of the order socket's opening, and every receipt
// prints. Time the machine kept the answer's threads from a CPU is not counted. Skips when Xvfb
// or xdotool is not installed.
#include "FixtureReceipt.h"
#include "ThreadWaits.h"
#include "WmPing.h"
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"
#include "common/XServer.h"
#include "ledger/OrderLedger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
const QString kShopId = QStringLiteral("shop-1001");
const QString kOrderToken = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");
constexpr int kAnswerMs = 250;
constexpr int kLateMs = 5000;
constexpr int kPingGapMs = 20;
constexpr int kFirstReceiptMs = 1500;
constexpr int kLockMs = 10000;
constexpr int kOrders = 8;
constexpr int kOrderGapMs = 1000;
// Pings go on this long after the last order arrived.
constexpr int kAfterOrdersMs = 5000;
constexpr int kOldRecords = 1000000;

// Pings the notifier's window from a thread of its own until stopped: the first one shown (the
// sign-in window), then the widget once it is named. The first late answer is kept.
class Pinger {
public:
    Pinger(const QString& display, uint32_t first, qint64 notifier, qint64 server)
        : FThread([=, this] { run(display, first, notifier, server); }) {}
    ~Pinger() { Stop(); }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    // What went wrong, empty when every ping was answered in time.
    QString Late() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FLate;
    }
    QString Summary() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return QStringLiteral("%1 pings, slowest answer %2 ms (%3 ms of it waiting for a CPU)")
            .arg(FPings)
            .arg(FSlowest, 0, 'f', 1)
            .arg(FSlowestWaited, 0, 'f', 1);
    }
    void Widget(uint32_t window) { FWidget = window; }
    // A phase of the test, named in a late answer's message.
    void Phase(const QString& phase) {
        std::lock_guard<std::mutex> lock(FMutex);
        FPhase = phase;
    }

private:
    void run(const QString& display, uint32_t first, qint64 notifier, qint64 server) {
        WmPing wm(display);
        if (!wm.ok() || !wm.Advertised(first)) {
            std::lock_guard<std::mutex> lock(FMutex);
            FLate = QStringLiteral("the window does not take _NET_WM_PING");
            return;
        }
        while (!FStop) {
            const uint32_t widget = FWidget;
            const uint32_t window = widget ? widget : first;
            const double waitedBefore = ThreadWaits::WaitedForCpuMs(notifier, server);
            // The sign-in window may close under a ping: waited for a second only.
            const double ms = wm.Ping(window, window == widget ? kLateMs : 1000);
            const double waited = ThreadWaits::WaitedForCpuMs(notifier, server) - waitedBefore;
            if (ms < 0 && window != widget && (FWidget || !wm.Exists(window))) {
                QThread::msleep(kPingGapMs);
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(FMutex);
                ++FPings;
                if (ms < 0 || ms - waited > kAnswerMs) {
                    FLate =
                        QStringLiteral("ping %1 (%2): ").arg(FPings).arg(FPhase) +
                        (ms < 0 ? QStringLiteral("no answer within %1 ms").arg(kLateMs)
                                : QStringLiteral("answered after %1 ms, %2 ms of it waiting for "
                                                 "a CPU")
                                      .arg(ms, 0, 'f', 1)
                                      .arg(waited, 0, 'f', 1)) +
                        QStringLiteral("; the UI thread waits in ") +
                        ThreadWaits::UiThreadState(notifier);
                    return;
                }
                if (ms > FSlowest) {
                    FSlowest = ms;
                    FSlowestWaited = waited;
                }
            }
            QThread::msleep(kPingGapMs);
        }
    }

    mutable std::mutex FMutex;
    QString FLate;
    QString FPhase = QStringLiteral("before the socket opened");
    int FPings = 0;
    double FSlowest = 0;
    double FSlowestWaited = 0;
    std::atomic<bool> FStop{false};
    std::atomic<uint32_t> FWidget{0};
    std::thread FThread;
};

// The ledger's file as the program leaves it, with count printed records of a week and a day
// ago; none for a file with no records.
bool makeLedger(const QString& file, int count) {
    {
        TOrderLedger made(file, file + QStringLiteral(".spare"));
        made.Open();
        made.Unfinished();
    }
    if (count == 0)
        return true;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(file);
        QSqlQuery q(db);
        const qint64 at = QDateTime::currentMSecsSinceEpoch() - 8LL * 24 * 3600 * 1000;
        ok = db.open() && db.transaction() &&
             q.prepare("INSERT INTO orders VALUES(?, ?, 'ORDER', 'order', 4, '', 1, 1, '', 0, ?, "
                       "?, ?)");
        for (int i = 0; ok && i < count; ++i) {
            const QString token = QStringLiteral("old-%1-a2b4-4f08-8e61-0c7b93f2d4a5").arg(i, 8);
            q.addBindValue(token + QStringLiteral("\nORDER"));
            q.addBindValue(token);
            q.addBindValue(QStringLiteral("{\"ledger\":\"%1\",\"order_type\":\"DELIVERY\","
                                          "\"status\":\"ORDER\",\"token\":\"%1\"}")
                               .arg(token));
            q.addBindValue(at + i);
            q.addBindValue(at + i);
            ok = q.exec();
        }
        ok = ok && db.commit() && q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QSqlDatabase::removeDatabase("fill");
    return ok;
}

enum class Load { Locked, OldRecords };

struct Case {
    const char* name;
    Load load;
};

class LedgerPings : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P(LedgerPings, AnsweredWithin250MsAndTheFirstReceiptWithin1500Ms) {
    if (!XServer::available())
        GTEST_SKIP() << "Xvfb or xdotool not installed";
    const bool locked = GetParam().load == Load::Locked;
    const QString folder = TestUtil::makeTempDir("x11-ledger");
    XServer x;
    if (!x.start(folder))
        GTEST_SKIP() << "Xvfb did not start";
    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    ASSERT_TRUE(service.copyOrders(kOrderToken, "ledger-", kOrders));

    StatusPrinter serial;
    ASSERT_TRUE(serial.ok());
    NotifierSession session("x11-ledger-user");
    QDir().mkpath(session.dataDir());
    const QString db = session.dataDir() + "/orders.db";
    ASSERT_TRUE(makeLedger(db, locked ? 0 : kOldRecords));
    const qint64 sizeBefore = QFileInfo(db).size();
    session.env.insert("DISPLAY", x.display);
    session.env.insert("QT_QPA_PLATFORM", "xcb");
    session.env.remove("DBUS_SESSION_BUS_ADDRESS");
    service.addTo(session.env);
    ASSERT_TRUE(TestUtil::writeFile(
        session.dataDir() + "/setting.ini",
        TestUtil::storedSignInIni(QStringLiteral("PrinterName=%1\nPrintCnt=0\nPrintType=0\n"
                                                 "PrintTime=0\n[ComPort]\nPort=%1\n"
                                                 "BaudRate=115200\n")
                                      .arg(serial.slavePath()))
            .toUtf8()));

    // Another program's write lock, held from before the start.
    QSqlDatabase holder;
    QElapsedTimer lockHeld;
    if (locked) {
        holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        holder.setDatabaseName(db);
        ASSERT_TRUE(holder.open());
        ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
        lockHeld.start();
    }
    const auto release = [&] {
        if (!holder.isOpen())
            return;
        QSqlQuery(holder).exec("ROLLBACK");
        holder.close();
    };

    QProcess* notifier = session.start();
    // Pinged from its first window on: the ledger opens once that is painted.
    const QString first = x.waitForWindow(
        [](QSize size) { return size == kSignInSize || size == kWidgetSize; }, {}, 30000, notifier);
    ASSERT_FALSE(first.isEmpty()) << "no window";
    Pinger pings(x.display, first.toUInt(), notifier->processId(), x.processId());
    const QString widget = x.windowSize(first) == kWidgetSize
                               ? first
                               : x.waitForWindow(kWidgetSize, {first}, 30000, notifier);
    ASSERT_FALSE(widget.isEmpty()) << "no widget";
    pings.Widget(widget.toUInt());
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 30000));
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    pings.Phase(QStringLiteral("socket open"));

    const QByteArray receipt = FixtureReceipt(kShopId, kOrderToken);
    ASSERT_EQ(receipt.count("0007"), 1);
    QByteArray expected;
    for (int n = 1; n <= kOrders; ++n)
        expected +=
            QByteArray(receipt).replace("0007", QByteArray::number(n).rightJustified(4, '0'));
    QByteArray out;
    int orders = 0;
    qint64 firstReceiptMs = -1;
    while (sinceOpen.elapsed() < kOrders * kOrderGapMs + kAfterOrdersMs && pings.Late().isEmpty()) {
        if (orders < kOrders && sinceOpen.elapsed() >= orders * qint64(kOrderGapMs)) {
            ++orders;
            ASSERT_EQ(service.push(kShopId,
                                   TestUtil::orderEvent(QStringLiteral("ledger-%1").arg(orders))),
                      1);
            pings.Phase(QStringLiteral("%1 order(s) sent").arg(orders));
        }
        out += serial.take(1 << 20, 5);
        if (firstReceiptMs < 0 && out.size() >= receipt.size())
            firstReceiptMs = sinceOpen.elapsed();
        if (locked && lockHeld.elapsed() >= kLockMs && holder.isOpen()) {
            release();
            pings.Phase(QStringLiteral("lock released"));
        }
    }
    release();
    pings.Stop();
    std::printf("%s: %s; first receipt %lld ms after the socket opened\n", GetParam().name,
                qPrintable(pings.Summary()), firstReceiptMs);
    EXPECT_TRUE(pings.Late().isEmpty()) << pings.Late().toStdString();
    EXPECT_EQ(notifier->state(), QProcess::Running);
    EXPECT_GE(firstReceiptMs, 0) << "no receipt";
    EXPECT_LE(firstReceiptMs, kFirstReceiptMs);
    out += serial.take(expected.size() - out.size(), 10000);
    EXPECT_TRUE(out == expected) << out.size() << " bytes of " << expected.size();

    if (!locked) {
        // The old records went, and their space with them.
        EXPECT_TRUE(
            TestUtil::waitFor([&] { return QFileInfo(db).size() < sizeBefore / 10; }, 120000))
            << QFileInfo(db).size() << " bytes of " << sizeBefore;
        std::printf("%s: the file went from %lld to %lld bytes\n", GetParam().name, sizeBefore,
                    QFileInfo(db).size());
    }
    notifier->terminate();
    notifier->waitForFinished(15000);
    if (locked) {
        // The lock was met, and the data folder took the records back after it.
        const QString log = TestUtil::errorLog(session.dataDir() + "/log");
        EXPECT_TRUE(log.contains("the data folder refused the ledger (database is locked"))
            << log.toStdString();
        EXPECT_TRUE(log.contains("of the spare merged back")) << log.toStdString();
    }
    // Every receipt is recorded printed in the data folder, the spare merged back.
    TOrderLedger after(db, session.root + "/runtime/BrivantaOrder-orders.db");
    after.Open();
    for (int n = 1; n <= kOrders; ++n) {
        const std::optional<TOrderLedger::Record> r =
            after.Find(QStringLiteral("ledger-%1\nORDER").arg(n));
        ASSERT_TRUE(r) << n;
        EXPECT_EQ(r->state, TOrderLedger::State::Printed) << n;
    }
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
}

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerPings,
                         ::testing::Values(Case{"LockedByAnotherProgram", Load::Locked},
                                           Case{"StartWithAMillionOldRecords", Load::OldRecords}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });
