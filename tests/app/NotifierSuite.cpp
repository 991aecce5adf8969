/*
 * Runs the notifier program against the development service and checks what it asks for and what
 * it prints. SetUp makes the expected receipt and splits it around the order number into head and
 * tail. startNotifier then waits for a settled sign-in and clears the service's records, so a test
 * sees only its own requests. printed polls the printer's bytes and has cut turn them into order
 * numbers by matching that head and tail.
 */
#include "NotifierSuite.h"

#include "FixtureReceipt.h"
#include "common/TestUtil.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

QStringList gqlCalls(DevService& service) {
    QStringList calls;
    for (const QJsonValue& v : service.requests()) {
        const QJsonObject r = v.toObject();
        if (r["path"].toString() != QLatin1String("/gql"))
            continue;
        const QJsonObject args = r["args"].toObject();
        const QString op = r["op"].toString();
        // An operation other than shop and order is described by its statuses, so a list query
        // becomes "orderList ORDER,PAY".
        const char* arg = op == QLatin1String("shop")    ? "shopId"
                          : op == QLatin1String("order") ? "token"
                                                         : "status";
        calls << op + " " + args[QLatin1String(arg)].toString();
    }
    return calls;
}

QStringList eventCalls(DevService& service) {
    // The negative lookahead keeps each text that does not begin with "orderList ".
    return gqlCalls(service).filter(QRegularExpression("^(?!orderList )"));
}

Receipts cut(const QByteArray& stream, const QByteArray& head, const QByteArray& tail) {
    Receipts r;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const QByteArray rest = stream.mid(pos);
        // Too few bytes are left for a whole receipt. They count as one still arriving if they
        // agree with head as far as they go, otherwise as foreign. The digits and tail of such a
        // rest are not compared.
        if (rest.size() < head.size() + 4 + tail.size()) {
            (head.startsWith(rest.left(head.size())) ? r.partial : r.foreign) = true;
            return r;
        }
        const QByteArray number = rest.mid(head.size(), 4);
        bool digits = true;
        for (char c : number)
            digits = digits && c >= '0' && c <= '9';
        // The number is exactly four digits wide: "0007" gives 7. Cutting stops at the first
        // mismatch, so numbers then holds just the receipts before it.
        if (!rest.startsWith(head) || !digits || rest.mid(head.size() + 4, tail.size()) != tail) {
            r.foreign = true;
            return r;
        }
        r.numbers << number.toInt();
        pos += head.size() + 4 + tail.size();
    }
    return r;
}

void NotifierSuite::SetUp() {
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    ASSERT_TRUE(printer.ok());
    receipt = FixtureReceipt(kE2eShopId, kE2eOrderToken);
    ASSERT_FALSE(receipt.isEmpty()) << "brivanta-receipt gave nothing for the fixture order";
    // The fixture order is number 7; the copies differ from it only there.
    ASSERT_EQ(receipt.count("0007"), 1);
    // The split is at the first match, which is why the count above must be exactly one.
    const qsizetype at = receipt.indexOf("0007");
    head = receipt.left(at);
    tail = receipt.mid(at + 4);
}

void NotifierSuite::startNotifier(const QString& name, const NotifierOptions& options) {
    // Cleared before the start, so that the sign-in's own requests can be compared as a complete
    // list below.
    ASSERT_TRUE(service.clearRecords());
    notifier = std::make_unique<Notifier>(
        name, service, options.printer.isEmpty() ? printer.device() : options.printer, options);
    ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets(kE2eShopId) == 1; }, 30000))
        << "the notifier did not open the order socket";
    ASSERT_EQ(service.push(kE2eShopId, TestUtil::orderEvent("tok-none", "CANCEL")), 1);
    // Catch-up passes are made where receipts print as orders come in.
    const bool catchUp = options.printTime == 0;
    ASSERT_TRUE(TestUtil::waitFor(
        [&] {
            return eventCalls(service).count() >= 4 &&
                   (!catchUp || gqlCalls(service).contains("orderList ORDER,PAY"));
        },
        20000));
    // The shop at sign-in, the widget's count as it shows, the waiting orders for the
    // catch-up, then the two counters of the event; nothing is fetched.
    QStringList calls = eventCalls(service);
    // Sorted because the comparison is about which requests came, not in what order.
    calls.sort();
    EXPECT_EQ(calls, QStringList({"count ORDER,PAY", "count ORDER,PAY,WORKING",
                                  "count ORDER,PAY,WORKING", "shop " + kE2eShopId}));
    ASSERT_TRUE(service.clearRecords());
}

Receipts NotifierSuite::printed(qsizetype from, qsizetype count, int quietMs) {
    // No size equals -1, so the first poll already restarts the quiet timer.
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
            // Waiting ends early on foreign bytes or a dead program, since more time would not
            // bring the missing receipts. The caller has to tell these cases apart from the
            // returned value.
            return r.foreign || r.numbers.size() >= count || !notifier->running() ||
                   quiet.elapsed() > quietMs;
        },
        100000);
    // The condition is never true, so this waits the full time while extra copies may still
    // arrive.
    TestUtil::waitFor([] { return false; }, 700);
    return cut(printer.bytes().mid(from), head, tail);
}

bool NotifierSuite::canMount() {
    QProcess probe;
    // The mount lives in the probe's own namespace and goes away when the probe ends.
    probe.start("unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh",
                            TestUtil::makeTempDir("e2e-mount")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}
