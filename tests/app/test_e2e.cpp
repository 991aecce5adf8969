// The notifier program itself, signed in by its stored automatic sign-in, against the
// development service over TLS, printing on a serial printer that is a pseudo-terminal.
#include "common/DevService.h"
#include "common/PtyPair.h"
#include "common/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {
const QString kShopId = QStringLiteral("shop-1001");
const QString kOrderToken = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");
const QString kFixtures = QStringLiteral(BO_TEST_DATA_DIR "/../../tools/devservice/fixtures/");

QByteArray event(const QString& token, const QString& status = QStringLiteral("ORDER")) {
    return QJsonDocument(
               QJsonObject{
                   {"token", token}, {"status", status}, {"type", ""}, {"order_type", "DELIVERY"}})
        .toJson(QJsonDocument::Compact);
}

// The receipt printer: everything the program writes to the slave, collected from the master
// by a thread of its own so the program never waits on a full line.
class PrinterTap {
public:
    PrinterTap() {
        if (pty.ok())
            reader = std::thread([this] {
                while (!stopping) {
                    const QByteArray chunk = pty.read(64 * 1024, 20);
                    const std::lock_guard lock(mutex);
                    received += chunk;
                }
            });
    }
    ~PrinterTap() {
        stopping = true;
        if (reader.joinable())
            reader.join();
    }
    bool ok() const { return pty.ok(); }
    QString device() const { return pty.slavePath(); }
    QByteArray bytes() const {
        const std::lock_guard lock(mutex);
        return received;
    }

private:
    PtyPair pty;
    std::thread reader;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    QByteArray received;
};

// One user session running BrivantaOrder with automatic sign-in and the serial printer.
class Notifier {
public:
    Notifier(const QString& name, const DevService& service, const QString& printer, int printCnt,
             int timeScale)
        : root(TestUtil::makeTempDir(name)) {
        for (const char* d : {"config", "data", "runtime", "tmp"})
            QDir().mkpath(root + "/" + d);
        QFile::setPermissions(root + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The credentials as an older file holds them: plain values. The sign-in window signs
        // in by itself with the stored phone and code.
        const QString ini =
            QStringLiteral("[SET]\nAutoLogin=1\nLoginPhone=010-1234-5678\nLoginSmsPw=1234\n"
                           "ShopId=%1\nAuthCode=fake-auth-1001\n"
                           "PrinterName=%2\nPrintCnt=%3\nPrintType=0\nPrintTime=0\n"
                           "[ComPort]\nPort=%2\nBaudRate=115200\nStopBits=1\nDataBits=8\n"
                           "Parity=None\nFlowControl=None\n")
                .arg(kShopId, printer)
                .arg(printCnt);
        TestUtil::writeFile(settingIni(), ini.toUtf8());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("TMPDIR", root + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("BRIVANTA_WEB_HOST", service.webHost());
        env.insert("BRIVANTA_ORDER_HOST", service.orderHost());
        env.insert("BRIVANTA_UPDATE_HOST", service.updateHost());
        // Exception reports go to the service, where the test can see that none came.
        env.insert("BRIVANTA_REPORT_HOST", service.reportHost());
        env.insert("BRIVANTA_EXTRA_CA", service.caFile());
        env.remove("BRIVANTA_DEBUG");
        if (timeScale > 1)
            env.insert("BRIVANTA_TIME_SCALE", QString::number(timeScale));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TestUtil::binary("src/app/BrivantaOrder"), {});
        process.waitForStarted();
    }
    ~Notifier() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
        QDir(root).removeRecursively();
    }
    bool running() const { return process.state() == QProcess::Running; }
    QString settingIni() const { return root + "/config/Velbrook/BrivantaOrder/setting.ini"; }

private:
    QString root;
    QProcess process;
};

// The GraphQL requests the service received, as "op arg" texts (the shop's id, the counter's
// statuses, the order's token).
QStringList gqlCalls(DevService& service) {
    QStringList calls;
    for (const QJsonValue& v : service.requests()) {
        const QJsonObject r = v.toObject();
        if (r["path"].toString() != QLatin1String("/gql"))
            continue;
        const QJsonObject args = r["args"].toObject();
        const QString op = r["op"].toString();
        const char* arg = op == QLatin1String("shop")    ? "shopId"
                          : op == QLatin1String("order") ? "token"
                                                         : "status";
        calls << op + " " + args[QLatin1String(arg)].toString();
    }
    return calls;
}

QJsonObject findIn(const QString& file, const char* list, const char* key, const QString& value,
                   const char* member) {
    const QJsonDocument doc = QJsonDocument::fromJson(TestUtil::readFile(kFixtures + file));
    for (const QJsonValue& v : doc.object()[list].toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonObject inner = o[member].toObject();
        if (o[key].toString() == value || inner[key].toString() == value)
            return inner;
    }
    return {};
}

// The receipt that brivanta-receipt makes for the fixture order and shop (useOrigin false, as
// with the default PrintOrigin).
QByteArray toolReceipt() {
    const QJsonObject node = findIn("orders.json", "orders", "token", kOrderToken, "node");
    QJsonObject shop = findIn("shops.json", "shops", "id", kShopId, "shop");
    if (node.isEmpty() || shop.isEmpty())
        return {};
    shop.insert("useOrigin", false);
    const QString dir = TestUtil::makeTempDir("e2e-receipt");
    TestUtil::writeFile(dir + "/order.json", QJsonDocument(node).toJson());
    TestUtil::writeFile(dir + "/shop.json", QJsonDocument(shop).toJson());
    QProcess tool;
    tool.start(TestUtil::binary("tools/receipt/brivanta-receipt"),
               {dir + "/order.json", dir + "/shop.json"});
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return {};
    return tool.readAllStandardOutput();
}

// A printer stream cut into receipts of the fixture order that differ only in the order
// number (copies made by copyOrders): the numbers in stream order, whether the stream holds
// nothing else, and whether a receipt is still on its way at the end.
struct Receipts {
    QList<int> numbers;
    bool foreign = false;
    bool partial = false;
};

Receipts cut(const QByteArray& stream, const QByteArray& head, const QByteArray& tail) {
    Receipts r;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const QByteArray rest = stream.mid(pos);
        if (rest.size() < head.size() + 4 + tail.size()) {
            (head.startsWith(rest.left(head.size())) ? r.partial : r.foreign) = true;
            return r;
        }
        const QByteArray number = rest.mid(head.size(), 4);
        bool digits = true;
        for (char c : number)
            digits = digits && c >= '0' && c <= '9';
        if (!rest.startsWith(head) || !digits || rest.mid(head.size() + 4, tail.size()) != tail) {
            r.foreign = true;
            return r;
        }
        r.numbers << number.toInt();
        pos += head.size() + 4 + tail.size();
    }
    return r;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.lastError().toStdString();
        ASSERT_TRUE(printer.ok());
        receipt = toolReceipt();
        ASSERT_FALSE(receipt.isEmpty()) << "brivanta-receipt gave nothing for the fixture order";
        // The fixture order is number 7; the copies differ from it only there.
        ASSERT_EQ(receipt.count("0007"), 1);
        const qsizetype at = receipt.indexOf("0007");
        head = receipt.left(at);
        tail = receipt.mid(at + 4);
    }

    // Starts the notifier and waits until it is signed in: socket open, and an event that
    // prints nothing has gone through its counters (the start has left the connect by then).
    void startNotifier(const QString& name, int printCnt, int timeScale = 1) {
        ASSERT_TRUE(service.clearRecords());
        notifier = std::make_unique<Notifier>(name, service, printer.device(), printCnt, timeScale);
        ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 1; }, 30000))
            << "the notifier did not open the order socket";
        ASSERT_EQ(service.push(kShopId, event("tok-none", "CANCEL")), 1);
        ASSERT_TRUE(TestUtil::waitFor([&] { return gqlCalls(service).count() >= 4; }, 20000));
        // The shop at sign-in and the widget's count as it shows, then the two counters of the
        // event; nothing is fetched.
        EXPECT_EQ(gqlCalls(service), QStringList({"shop " + kShopId, "count ORDER,PAY,WORKING",
                                                  "count ORDER,PAY,WORKING", "count ORDER,PAY"}));
        ASSERT_TRUE(service.clearRecords());
    }

    // The receipts printed after byte `from`, once `count` of them are there, or the printer
    // has stayed quiet for quietMs (the program stalled); then after a pause for stray copies.
    Receipts printed(qsizetype from, qsizetype count, int quietMs = 15000) {
        qsizetype seen = -1;
        QElapsedTimer quiet;
        quiet.start();
        TestUtil::waitFor(
            [&] {
                const QByteArray bytes = printer.bytes();
                if (bytes.size() != seen) {
                    seen = bytes.size();
                    quiet.restart();
                }
                const Receipts r = cut(bytes.mid(from), head, tail);
                return r.foreign || r.numbers.size() >= count || !notifier->running() ||
                       quiet.elapsed() > quietMs;
            },
            100000);
        TestUtil::waitFor([] { return false; }, 700);
        return cut(printer.bytes().mid(from), head, tail);
    }

    DevService service;
    PrinterTap printer;
    std::unique_ptr<Notifier> notifier;
    QByteArray receipt, head, tail;
};

// The start shows the sign-in window, which signs in by itself through the service; the plain
// credentials of the older file are sealed and the file is the user's alone.
TEST_F(EndToEnd, AutomaticSignInThroughTheWindowSealsTheStoredCredentials) {
    ASSERT_NO_FATAL_FAILURE(startNotifier(QStringLiteral("e2e-signin"), 0));
    const QString path = notifier->settingIni();
    const QByteArray file = TestUtil::readFile(path);
    EXPECT_FALSE(file.contains("fake-auth-1001") || file.contains("=1234"));
    for (const char* key : {"LoginSmsPw", "AuthCode"}) {
        const QRegularExpression line(QStringLiteral("(?m)^%1=(.*)$").arg(key));
        EXPECT_TRUE(line.match(QString::fromUtf8(file)).captured(1).startsWith("enc1:")) << key;
    }
    EXPECT_TRUE(file.contains("AuthCodeSub=\n")); // the owner's sign-in wrote it empty
    EXPECT_EQ(QFile::permissions(path),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(EndToEnd, OrderEventPrintsTheToolsReceiptInEveryCopy) {
    const struct {
        int printCnt;
        int copies;
    } cases[] = {{0, 1}, {2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printCnt);
        ASSERT_NO_FATAL_FAILURE(
            startNotifier(QStringLiteral("e2e-copies-%1").arg(c.printCnt), c.printCnt));
        const qsizetype before = printer.bytes().size();
        ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
        printed(before, c.copies);
        // Byte for byte what the tool makes, once per copy, and nothing else.
        EXPECT_EQ(printer.bytes().mid(before), receipt.repeated(c.copies));
        EXPECT_EQ(gqlCalls(service), QStringList({"count ORDER,PAY,WORKING", "count ORDER,PAY",
                                                  "order " + kOrderToken}));
        EXPECT_TRUE(notifier->running());
        notifier.reset();
        ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 0; }));
    }
    EXPECT_TRUE(service.reports().isEmpty());
}

// Events faster than the program can fetch and print them: each printable order prints its
// copies exactly once, and the program goes on answering afterwards. The pause after each
// copy is shortened (BRIVANTA_TIME_SCALE) to keep the run short; nothing else changes.
TEST_F(EndToEnd, BurstOfEventsPrintsEveryOrderExactlyItsCopies) {
    const struct {
        int events;
        int printCnt;
    } cases[] = {{500, 0}, {60, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        const int copies = c.printCnt + 1;
        const QString prefix = QStringLiteral("burst%1-").arg(c.events);
        ASSERT_TRUE(service.copyOrders(kOrderToken, prefix, c.events));
        ASSERT_NO_FATAL_FAILURE(
            startNotifier(QStringLiteral("e2e-burst-%1").arg(c.events), c.printCnt, 10));
        const qsizetype before = printer.bytes().size();

        QElapsedTimer pushing;
        pushing.start();
        for (int n = 1; n <= c.events; ++n)
            ASSERT_EQ(service.push(kShopId, event(prefix + QString::number(n))), 1);
        RecordProperty(QStringLiteral("push_ms_%1").arg(c.events).toStdString(),
                       int(pushing.elapsed()));

        const Receipts got = printed(before, c.events * copies);
        ASSERT_TRUE(notifier->running()) << "the notifier ended during the burst";
        EXPECT_FALSE(got.foreign) << "bytes on the printer that are no whole receipt";
        EXPECT_FALSE(got.partial);
        std::map<int, int> times;
        for (int n : got.numbers)
            ++times[n];
        int wrong = 0;
        for (int n = 1; n <= c.events; ++n)
            if (times[n] != copies && ++wrong <= 5)
                ADD_FAILURE() << "order " << n << " printed " << times[n] << " times";
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(got.numbers.size(), c.events * copies);

        // Each order fetched once: no retries, no order lost before its fetch.
        const QStringList calls = gqlCalls(service);
        EXPECT_EQ(calls.filter(QRegularExpression("^order ")).size(), c.events);
        EXPECT_EQ(calls.filter(QRegularExpression("^count ")).size(), 2 * c.events);

        // Still answering: a later event prints its copies.
        const qsizetype after = printer.bytes().size();
        ASSERT_EQ(service.push(kShopId, event(kOrderToken)), 1);
        printed(after, copies);
        EXPECT_EQ(printer.bytes().mid(after), receipt.repeated(copies));
        EXPECT_TRUE(notifier->running());
        notifier.reset();
        ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kShopId) == 0; }));
        ASSERT_TRUE(service.clearRecords());
    }
    EXPECT_TRUE(service.reports().isEmpty());
}
} // namespace
