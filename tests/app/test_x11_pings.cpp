// The desktop keeps getting its answers while orders print: the notifier on a real X server
// (Xvfb) answers a window manager's _NET_WM_PING within 100 ms at every ping, from before the
// first of three orders until well after the last, whatever its printer does. Time the machine
// kept the answer's threads from a CPU is not counted. Skips when Xvfb or xdotool is not
// installed.
#include "FixtureReceipt.h"
#include "ThreadWaits.h"
#include "WmPing.h"
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"
#include "common/XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
const QString kShopId = QStringLiteral("shop-1001");
// The order that copyOrders duplicates before the start, and the one whose receipt serves as the
// pattern for the expected bytes.
const QString kOrderToken = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");
// A window manager takes a client that answers later for one that hangs.
constexpr int kAnswerMs = 100;
// How long a late answer is still waited for, to say how late it came.
constexpr int kLateMs = 5000;
// The pause after an answer, not a fixed period: a slow answer pushes the next ping back by as
// much.
constexpr int kPingGapMs = 20;
constexpr int kOrders = 3;
// Orders go out at about 2, 4 and 6 s on the test's clock, so the loop runs 3 × 2000 + 30000 =
// 36000 ms.
constexpr int kOrderGapMs = 2000;
// Pings go on this long after the last order arrived.
constexpr int kAfterOrdersMs = 30000;

// A print server that takes every connection and never answers (a spooler that hangs).
class HangingSpooler {
public:
    // Binds to loopback with port 0, so the kernel picks a free port, which getsockname then reads
    // back. After a failed step FPort stays 0 and no thread runs; ok() tells the caller.
    HangingSpooler() {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(FListen, 64) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] {
            while (!FStop) {
                pollfd p{FListen, POLLIN, 0};
                // The 50 ms timeout lets the loop look at FStop again when nobody connects; a
                // plain blocking accept would leave the destructor waiting in join.
                if (::poll(&p, 1, 50) == 1) {
                    const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0) {
                        // Kept open, with nothing read or written: closing it would show the
                        // client an ended connection instead of a silent server.
                        FHeld.push_back(c);
                        ++FAccepted;
                    }
                }
            }
        });
    }
    // The thread is joined before any descriptor is closed. It is the only one to add to FHeld, so
    // after the join the list can be walked without a lock.
    ~HangingSpooler() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        for (int c : FHeld)
            ::close(c);
        if (FListen >= 0)
            ::close(FListen);
    }
    // The object owns descriptors and a thread that holds its this pointer, so a copy would close
    // the same descriptors twice.
    HangingSpooler(const HangingSpooler&) = delete;
    HangingSpooler& operator=(const HangingSpooler&) = delete;

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
    bool ok() const { return FPort != 0; }
    // Counts connections, not orders: one print job may open several. Atomic, since the test reads
    // it while the thread counts.
    int accepted() const { return FAccepted; }

private:
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    std::vector<int> FHeld;
    std::thread FThread;
};

enum class Printer { HangingSpooler, SerialAnsweringReady };

struct Case {
    const char* name;
    Printer printer;
};

class DesktopPings : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P(DesktopPings, AnsweredWithin100MsWhileThreeOrdersArrive) {
    if (!XServer::available())
        GTEST_SKIP() << "Xvfb or xdotool not installed";
    const QString folder = TestUtil::makeTempDir("x11-pings");
    XServer x;
    if (!x.start(folder))
        GTEST_SKIP() << "Xvfb did not start";
    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    // The prefix has to match the names pushed in the loop, ping-1 to ping-3.
    ASSERT_TRUE(service.copyOrders(kOrderToken, "ping-", kOrders));

    HangingSpooler spooler;
    StatusPrinter serial;
    NotifierSession session("x11-pings-user");
    QDir().mkpath(session.dataDir());
    session.env.insert("DISPLAY", x.display);
    session.env.insert("QT_QPA_PLATFORM", "xcb");
    session.env.remove("DBUS_SESSION_BUS_ADDRESS");
    service.addTo(session.env);
    QString printer;
    // Both printers exist in either case, but only the chosen one has to work. The spooler is
    // reached through CUPS_SERVER under a queue name, the serial printer through its device path.
    if (GetParam().printer == Printer::HangingSpooler) {
        ASSERT_TRUE(spooler.ok());
        session.env.insert("CUPS_SERVER", spooler.address());
        printer = QStringLiteral("Receipt");
    } else {
        ASSERT_TRUE(serial.ok());
        printer = serial.slavePath();
    }
    // Written before the start, so the notifier finds it there. The one arg() fills both places of
    // %1, PrinterName and Port.
    ASSERT_TRUE(TestUtil::writeFile(
        session.dataDir() + "/setting.ini",
        TestUtil::storedSignInIni(QStringLiteral("PrinterName=%1\nPrintCnt=0\nPrintType=0\n"
                                                 "PrintTime=0\n[ComPort]\nPort=%1\n"
                                                 "BaudRate=115200\n")
                                      .arg(printer))
            .toUtf8()));
    QProcess* notifier = session.start();
    const QString widget = x.waitForWindow(kWidgetSize, {}, 30000, notifier);
    ASSERT_FALSE(widget.isEmpty()) << "no widget";
    // Each push below must reach exactly one socket, so the loop may not begin before it is open.
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 30000));
    // Past the sign-in's own work (the widget's count, the catch-up pass).
    QThread::msleep(2000);

    WmPing wm(x.display);
    ASSERT_TRUE(wm.ok());
    const uint32_t window = widget.toUInt();
    ASSERT_TRUE(wm.Advertised(window)) << "the widget does not take _NET_WM_PING";

    QElapsedTimer clock;
    clock.start();
    int orders = 0;
    int pings = 0;
    double slowest = 0;
    double slowestWaited = 0;
    const qint64 server = x.processId();
    ASSERT_GT(server, 0);
    while (clock.elapsed() < kOrders * kOrderGapMs + kAfterOrdersMs) {
        // With orders + 1 the first order waits 2 s, so the first pings meet an idle program. At
        // most one order goes out per pass, between two pings.
        if (orders < kOrders && clock.elapsed() >= (orders + 1) * qint64(kOrderGapMs)) {
            ++orders;
            ASSERT_EQ(
                service.push(kShopId, TestUtil::orderEvent(QStringLiteral("ping-%1").arg(orders))),
                1);
        }
        // The waiting time is a running total, so the difference of two readings around the ping
        // is its share. The X server counts too, as the answer passes through it.
        const double waitedBefore = ThreadWaits::WaitedForCpuMs(notifier->processId(), server);
        const double ms = wm.Ping(window, kLateMs);
        const double waited =
            ThreadWaits::WaitedForCpuMs(notifier->processId(), server) - waitedBefore;
        ++pings;
        const QString when = QStringLiteral("ping %1, %2 s in, %3 order(s) sent")
                                 .arg(pings)
                                 .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                                 .arg(orders);
        // Only the time beyond the CPU wait counts: 130 ms with 40 ms waited is 90 and passes,
        // with 20 ms waited it is 110 and fails.
        if (ms < 0 || ms - waited > kAnswerMs) {
            ADD_FAILURE() << when.toStdString() << ": "
                          << (ms < 0 ? QStringLiteral("no answer within %1 ms").arg(kLateMs)
                                     : QStringLiteral("answered after %1 ms, %2 ms of it waiting "
                                                      "for a CPU")
                                           .arg(ms, 0, 'f', 1)
                                           .arg(waited, 0, 'f', 1))
                                 .toStdString()
                          << "; the UI thread waits in "
                          << ThreadWaits::UiThreadState(notifier->processId()).toStdString();
            // The first late answer ends the pinging, but not the test: the checks after the loop
            // still run.
            break;
        }
        // Compared by the full time, CPU wait included, so the slowest answer printed may exceed
        // 100 ms in a run that passes.
        if (ms > slowest) {
            slowest = ms;
            slowestWaited = waited;
        }
        QThread::msleep(kPingGapMs);
    }
    std::printf("%s: %d pings, slowest answer %.1f ms (%.1f ms of it waiting for a CPU)\n",
                GetParam().name, pings, slowest, slowestWaited);
    EXPECT_EQ(notifier->state(), QProcess::Running);
    if (GetParam().printer == Printer::HangingSpooler) {
        // The orders did reach the spooler.
        EXPECT_GT(spooler.accepted(), 0);
    } else {
        const QByteArray receipt = FixtureReceipt(kShopId, kOrderToken);
        // The replacement below changes every occurrence, so the order number must stand in the
        // receipt exactly once.
        ASSERT_EQ(receipt.count("0007"), 1);
        QByteArray expected;
        // Order 1 turns 0007 into 0001, order 3 into 0003. Each round works on a fresh copy, since
        // replace edits in place and would leave no 0007 for the next.
        for (int n = 1; n <= kOrders; ++n)
            expected +=
                QByteArray(receipt).replace("0007", QByteArray::number(n).rightJustified(4, '0'));
        // The three receipts, byte for byte: the pings covered real printing.
        EXPECT_TRUE(serial.take(expected.size(), 10000) == expected);
    }
}

// The case's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Printers, DesktopPings,
    ::testing::Values(Case{"SerialAnsweringReady", Printer::SerialAnsweringReady},
                      Case{"HangingSpooler", Printer::HangingSpooler}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
