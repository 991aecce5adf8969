// Serial printing and the relay over pseudo-terminal pairs.
#include "common/PtyPair.h"
#include "common/TestUtil.h"
#include "dm/TComPort.h"
#include "dm/Udm.h"
#include "platform/Paths.h"
#include "platform/SerialNames.h"
#include "print/PrinterExchange.h"
#include "print/PrinterList.h"
#include "print/PrinterWorker.h"
#include "print/ReceiptLayout.h"
#include "settings/IniFile.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QFile>

#include "PrintSamples.h"

#include <gtest/gtest.h>

#include <memory>

using TestUtil::waitFor;

namespace {
// Builds the text of one settings section. A given extra replaces all five default keys, it does
// not add to them: with "BaudRate=fast\n" the section holds just Port and BaudRate. The text ends
// in a newline, so sections can be joined with +, and an extra has to keep to that.
QString section(const QString& name, const QString& port, const QString& extra = {}) {
    return QStringLiteral("[%1]\nPort=%2\n").arg(name, port) +
           (extra.isEmpty() ? QStringLiteral("BaudRate=9600\nStopBits=1\nDataBits=8\n"
                                             "Parity=None\nFlowControl=None\n")
                            : extra);
}

// Gives each test its own module, an empty trace and a log folder of its own. A test writes the
// settings file first and then calls PortInit(), which loads it; text written afterwards has no
// effect until the next PortInit().
class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
        logDir = TestUtil::makeTempDir(QStringLiteral("log"));
        TErrorManager::Reset();
        TErrorManager::UseErrorManager();
        TErrorManager::SetPath(logDir);
        // The settings path is the same for all tests here, so a file left by the one before would
        // otherwise be loaded.
        QFile::remove(Paths::SettingIni());
        dm = &module;
    }
    // Runs before the members are destroyed, so the global dm is cleared while the module it
    // points to still exists.
    void TearDown() override {
        TDebugWindow::Reset();
        TErrorManager::Reset();
        dm = nullptr;
    }

    // A failed ASSERT in here leaves only this helper. The test is marked as failed but goes on
    // with its next line.
    void writeIni(const QString& text) {
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), text.toUtf8()));
    }
    QString errorLog() const { return TestUtil::errorLog(logDir); }
    // Counts the trace lines whose text starts with the prefix. The first nine characters of a
    // line are skipped before comparing, and a line shorter than that yields an empty string,
    // which does not match.
    static qsizetype traced(const QString& prefix) {
        qsizetype n = 0;
        for (const QString& l : TDebugWindow::Lines())
            if (l.mid(9).startsWith(prefix))
                ++n;
        return n;
    }
    // The bytes the relay port has read, by its trace.
    static qsizetype relayed() {
        // Adds up the numbers behind the prefix: lines ending in 4096 and 100 give 4196. Text that
        // is no number adds 0, as toLongLong() returns 0 when it fails.
        qsizetype n = 0;
        const QString prefix = QStringLiteral("ComPort_virtualRxChar : ");
        for (const QString& l : TDebugWindow::Lines())
            if (l.mid(9).startsWith(prefix))
                n += l.mid(9 + prefix.size()).toLongLong();
        return n;
    }
    // Returns the wanted prefixes in the order the trace shows them, one entry per matching line,
    // so a test can check which of two events came first.
    static QStringList tracedFrom(const QStringList& wanted) {
        QStringList seen;
        for (const QString& l : TDebugWindow::Lines())
            for (const QString& w : wanted)
                if (l.mid(9).startsWith(w))
                    seen << w;
        return seen;
    }

    QString logDir;
    // Built anew for each test along with the fixture object, so no open port or loaded setting
    // carries over.
    Tdm module;
};
} // namespace

TEST_F(SerialTest, ReceiptArrivesWithTheLineSettingsOfTheSection) {
    // A pseudo-terminal keeps the speed, the stop bits and the flow control (it takes only
    // eight data bits without parity).
    const struct {
        // Passed to section() as its extra, so each case spells out all five keys.
        const char* keys;
        speed_t speed;
        bool twoStops;
        bool rtscts;
        bool xonxoff;
    } cases[] = {
        {"BaudRate=9600\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=None\n", B9600, false,
         false, false},
        {"BaudRate=19200\nStopBits=2\nDataBits=8\nParity=None\nFlowControl=Hardware\n", B19200,
         true, true, false},
        {"BaudRate=115200\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=Software\n", B115200,
         false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The count of print lines below must be exactly 1 for each case, so the lines of the case
        // before have to go.
        TDebugWindow::Clear();
        PtyPair printer;
        ASSERT_TRUE(printer.ok());
        writeIni(section(QStringLiteral("ComPort"), printer.slavePath(), QLatin1String(c.keys)));
        module.PortInit();

        // The settings in force while the receipt is written (traced just before).
        termios during{};
        bool seen = false;
        // The sample has to be taken while the job has the port open, as the line gets its earlier
        // settings back afterwards. The flag keeps the first sample if more lines are traced.
        TDebugWindow::SetLineListener([&] {
            if (!seen && traced(QStringLiteral("출력 정상 : ")) > 0) {
                seen = true;
                during = printer.settings();
            }
        });
        const TShop shop = shopOn(printer.slavePath());
        const QByteArray expected = MakeOrderReceipt(order(), shop);
        const TPrinterExchange::Result r =
            TPrinterExchange::Print(shop.PrinterName, expected).Run();
        // The listener refers to locals of this loop pass, so it is removed before they go out of
        // scope.
        TDebugWindow::SetLineListener(nullptr);

        EXPECT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_TRUE(r.serial);
        EXPECT_EQ(r.device, SerialNames::Identity(printer.slavePath()));
        // Asks for one byte more than expected and waits up to 300 ms for it, so surplus output
        // would show up as a difference.
        EXPECT_EQ(printer.read(expected.size() + 1, 300), expected);
        EXPECT_EQ(traced(QStringLiteral("출력 정상 : ")), 1);
        EXPECT_FALSE(module.ComPort->Connected()); // free between receipts
        EXPECT_EQ(cfgetospeed(&during), c.speed);
        // CSIZE is a mask over the whole data bits field, so the masked value is compared with
        // CS8. The flags below are single bits, for which a test against zero is enough.
        EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ((during.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ((during.c_cflag & CRTSCTS) != 0, c.rtscts);
        EXPECT_EQ((during.c_iflag & IXON) != 0, c.xonxoff);
    }
}

TEST_F(SerialTest, TestReceiptUsesThePortAsSetUpNow) {
    PtyPair printer;
    ASSERT_TRUE(printer.ok());
    writeIni(section(QStringLiteral("ComPort"), printer.slavePath()));
    module.PortInit();
    // The name only picks the route; the port is the one loaded.
    const TShop shop = shopOn(QStringLiteral("COM7"));
    const TPrinterExchange::Result r =
        TPrinterExchange::Print(QStringLiteral("COM7"), MakeTestReceipt(shop)).Run();
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // The limit of 65536 bytes is there to take in whatever arrives, so anything printed besides
    // the test receipt would fail the comparison.
    EXPECT_EQ(printer.read(1 << 16, 300), MakeTestReceipt(shop));
}

// Each print opens the port afresh: a port that was missing prints once it is there.
TEST_F(SerialTest, MissingPortFailsWithItsNameAndTheNextPrintOpensItAfresh) {
    PtyPair printer;
    ASSERT_TRUE(printer.ok());
    // The settings name a path that does not exist yet. Creating the link later makes the port
    // appear without another PortInit(), so the second print can succeed only by opening the port
    // itself.
    const QString link = TestUtil::makeTempDir(QStringLiteral("dev")) + QStringLiteral("/printer");
    writeIni(section(QStringLiteral("ComPort"), link));
    module.PortInit();
    const TShop shop = shopOn(QStringLiteral("COM1"));
    const QByteArray expected = MakeOrderReceipt(order(), shop);

    const TPrinterExchange::Result failed =
        TPrinterExchange::Print(shop.PrinterName, expected).Run();
    // A port that cannot be opened counts as a failed serial job and not as a busy one. The
    // message names the path from the settings, not the COM1 that was passed to Print().
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.serial);
    EXPECT_FALSE(failed.busy);
    EXPECT_TRUE(failed.error.startsWith(QStringLiteral("Unable to open com port ") + link))
        << failed.error.toStdString();
    EXPECT_EQ(traced(QStringLiteral("출력 정상 : ")), 0);

    // The cable is plugged in.
    ASSERT_TRUE(QFile::link(printer.slavePath(), link));
    const TPrinterExchange::Result r = TPrinterExchange::Print(shop.PrinterName, expected).Run();
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(printer.read(expected.size() + 1, 300), expected);
    EXPECT_EQ(traced(QStringLiteral("출력 정상 : ")), 1);
}

TEST_F(SerialTest, LineHungUpMidJobFailsTheWriteAndTheNextPrintWorks) {
    // Held by a pointer so that the listener can destroy the pair, and with it the printer's end
    // of the line, in the middle of a job.
    auto printer = std::make_unique<PtyPair>();
    ASSERT_TRUE(printer->ok());
    writeIni(section(QStringLiteral("ComPort"), printer->slavePath()));
    module.PortInit();
    const QByteArray receipt = MakeOrderReceipt(order(), shopOn(QStringLiteral("COM1")));
    // The printer goes away right after the port was opened and set up.
    TDebugWindow::SetLineListener([&] {
        // The pointer is tested first, so lines traced after the pair is gone do nothing.
        if (printer && traced(QStringLiteral("출력 정상 : ")) > 0)
            printer.reset();
    });
    const TPrinterExchange::Result failed =
        TPrinterExchange::Print(QStringLiteral("COM1"), receipt).Run();
    TDebugWindow::SetLineListener(nullptr);
    EXPECT_FALSE(failed.ok);
    // The message must speak of writing, not opening: that proves the line was lost after the port
    // had been opened.
    EXPECT_TRUE(failed.error.startsWith(QStringLiteral("Unable to write to com port ")))
        << failed.error.toStdString();
    EXPECT_FALSE(module.ComPort->Connected());

    // The new pair has a path of its own, so the settings are written and loaded again before the
    // next print.
    PtyPair next;
    ASSERT_TRUE(next.ok());
    writeIni(section(QStringLiteral("ComPort"), next.slavePath()));
    module.PortInit();
    const TPrinterExchange::Result r =
        TPrinterExchange::Print(QStringLiteral("COM1"), receipt).Run();
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(next.read(receipt.size() + 1, 300), receipt);
}

// The two ports live differently: the relay port is opened by PortInit() and stays open, the
// printer port is open only while bytes are written to it.
TEST_F(SerialTest, RelayForwardsBytesUnchangedInArrivalOrder) {
    PtyPair printer, relay;
    ASSERT_TRUE(printer.ok() && relay.ok());
    writeIni(section(QStringLiteral("ComPort"), printer.slavePath()) +
             section(QStringLiteral("ComPort_virtual"), relay.slavePath()));
    module.PortInit();
    ASSERT_TRUE(module.ComPort_virtual->Connected());

    // All byte values from 0 to 255. NUL, CR, LF and the XON and XOFF codes are among them, which
    // a terminal line that is not set to raw mode could change or swallow.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // The lengths are given because the bytes are raw data: ESC, @, five letters, CR and LF make
    // 9.
    const QByteArray chunks[] = {QByteArray("\x1b@hello\r\n", 9), all, QByteArray("\x1bi", 2)};
    QByteArray sent, received;
    for (const QByteArray& c : chunks) {
        ASSERT_TRUE(relay.write(c));
        sent += c;
        // Each chunk has to come out at the printer before the next goes in. That gives at least
        // one read per chunk, hence at least three trace lines below; there may be more, as a
        // chunk can arrive in pieces.
        ASSERT_TRUE(waitFor([&] {
            received += printer.read(sent.size() - received.size(), 10);
            return received.size() >= sent.size();
        }));
    }
    EXPECT_EQ(received, sent);
    EXPECT_FALSE(module.ComPort->Connected());
    EXPECT_GE(traced(QStringLiteral("ComPort_virtualRxChar : ")), 3);
    EXPECT_EQ(traced(QStringLiteral("ComPort_virtualRxChar err : ")), 0);

    // Loading again leaves the open relay running.
    module.PortInit();
    EXPECT_TRUE(module.ComPort_virtual->Connected());
    // Closing is left to an explicit call, since the second PortInit() did not touch the open
    // port.
    EXPECT_TRUE(module.PortVClose());
    EXPECT_FALSE(module.ComPort_virtual->Connected());
}

// A printer that takes nothing more: the relay is still read at once, the write under way fails
// at its time limit, and what came meanwhile goes out next, in order, once the printer takes it.
TEST_F(SerialTest, RelayIntoAStalledPrinterKeepsReadingAndForwardsTheRestAfterTheFailure) {
    PtyPair printer, relay;
    ASSERT_TRUE(printer.ok() && relay.ok());
    writeIni(section(QStringLiteral("ComPort"), printer.slavePath()) +
             section(QStringLiteral("ComPort_virtual"), relay.slavePath()));
    module.PortInit();

    // Far more than the printer's line holds while nobody reads it.
    QByteArray sent;
    // 64 chunks of 4096 bytes make 262144 bytes. The letter changes with each chunk, so lost or
    // swapped parts can be seen in what arrives.
    for (int i = 0; i < 64; ++i) {
        const QByteArray chunk(4096, char('A' + i % 26));
        ASSERT_TRUE(relay.write(chunk));
        sent += chunk;
        // Goes on only when the relay port has read the whole chunk. The relay's own line thus
        // stays drained, although the printer takes nothing.
        ASSERT_TRUE(waitFor([&] { return relayed() == sent.size(); }));
    }
    EXPECT_EQ(traced(QStringLiteral("ComPortException ComportMsg : ")), 0);
    // One job is outstanding after 64 chunks, so bytes that arrive during a write do not each
    // become a job of their own. No failure has been traced yet, which means all chunks were read
    // within the time limit of the first write.
    EXPECT_EQ(module.PrinterWorker->Outstanding(), 1);

    // The stalled write has to use up its full time limit first, so the wait is that limit plus
    // five seconds of slack.
    ASSERT_TRUE(waitFor([] { return traced(QStringLiteral("ComPortException ComportMsg : ")) > 0; },
                        TPrinterExchange::kWriteTimeoutMs + 5000));
    EXPECT_TRUE(
        errorLog().contains(QStringLiteral("ComPortException ComportMsg : Unable to write")));
    // The printer takes again: the rest arrives, and nothing but one gap where the write failed.
    QByteArray received;
    // Both conditions are needed: an empty read may be just a pause between two jobs, and a worker
    // with nothing left to do may still have bytes waiting in the line. The result of the wait is
    // not used, the checks below decide.
    waitFor(
        [&] {
            const QByteArray more = printer.read(1 << 20, 300);
            received += more;
            return more.isEmpty() && module.PrinterWorker->Outstanding() == 0;
        },
        20000);
    // Splits the received bytes at the first difference from what was sent. If ABCDEF was sent and
    // CD was lost, ABEF arrives: head is 2, and the tail EF must be the end of the sent bytes.
    // Should bytes behind the gap happen to match, head runs on and the tail gets shorter, but it
    // is still an end of the sent bytes.
    qsizetype head = 0;
    while (head < received.size() && received[head] == sent[head])
        ++head;
    const qsizetype tail = received.size() - head;
    EXPECT_TRUE(sent.endsWith(received.right(tail)));
    EXPECT_GT(tail, 0);
    // Fewer bytes than were sent must arrive, as the failed write loses its remainder and is not
    // repeated.
    EXPECT_LT(received.size(), sent.size());
    EXPECT_EQ(traced(QStringLiteral("ComPortException ComportMsg : ")), 1);
    EXPECT_FALSE(module.isPortError);
}

TEST_F(SerialTest, RelayLineHungUpClosesTheRelayPortAndInitOpensItAgain) {
    auto relay = std::make_unique<PtyPair>();
    ASSERT_TRUE(relay->ok());
    writeIni(section(QStringLiteral("ComPort_virtual"), relay->slavePath()));
    module.PortInit();
    ASSERT_TRUE(module.ComPort_virtual->Connected());
    // Only the far end is closed. The relay port has to notice that by itself and close, without a
    // call from the test.
    relay->close();
    EXPECT_TRUE(waitFor([&] { return !module.ComPort_virtual->Connected(); }, 5000));
    EXPECT_EQ(traced(QStringLiteral("ComPort_virtual Error")), 1);

    relay = std::make_unique<PtyPair>();
    writeIni(section(QStringLiteral("ComPort_virtual"), relay->slavePath()));
    // The port is closed by now, so this call opens it with the new path. An open relay port would
    // have been left as it was.
    module.PortInit();
    EXPECT_TRUE(module.ComPort_virtual->Connected());
}

// The port is opened and closed for it as for any other (the worker's port leaves the line's
// settings as it found them, so only the exchange itself shows).
TEST_F(SerialTest, RelayNotificationForNoBytesOpensAndClosesThePrinterPort) {
    PtyPair printer;
    ASSERT_TRUE(printer.ok());
    writeIni(section(QStringLiteral("ComPort"), printer.slavePath()));
    module.PortInit();
    // The handler is called directly with a count of 0, so the test needs no relay line.
    module.ComPort_virtualRxChar(module.ComPort_virtual, 0);
    // The job is still outstanding when the handler returns: it hands the work to the worker and
    // does not wait for the port.
    EXPECT_EQ(module.PrinterWorker->Outstanding(), 1);
    ASSERT_TRUE(waitFor([&] { return module.PrinterWorker->Outstanding() == 0; }));
    EXPECT_TRUE(printer.read(1, 200).isEmpty());
    EXPECT_FALSE(module.isPortError);
    EXPECT_EQ(traced(QStringLiteral("ComPortException ComportMsg : ")), 0);
}

TEST_F(SerialTest, RelayWithThePrinterPortMissingLogsAndLosesTheBytes) {
    PtyPair relay;
    ASSERT_TRUE(relay.ok());
    // Only the printer's path is missing. The relay port can be opened, so the bytes are received
    // before anything fails.
    writeIni(section(QStringLiteral("ComPort"), QStringLiteral("/dev/ttyBO-none")) +
             section(QStringLiteral("ComPort_virtual"), relay.slavePath()));
    module.PortInit();
    ASSERT_TRUE(relay.write("lost bytes"));
    ASSERT_TRUE(
        waitFor([] { return traced(QStringLiteral("ComPortException ComportMsg : ")) > 0; }));
    // The received text must be traced before the failure, so the log still shows which bytes were
    // lost.
    const QStringList order =
        tracedFrom({"ComPort_virtualRxChar str : lost bytes", "ComPortException ComportMsg : "});
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.first(), QStringLiteral("ComPort_virtualRxChar str : lost bytes"));
    // The flag stays up after the failed opening. The failure is reported under ComPortException,
    // not as an error of the receiving handler.
    EXPECT_TRUE(module.isPortError);
    EXPECT_EQ(traced(QStringLiteral("ComPort_virtualRxChar err : ")), 0);
    // The relay goes on for the next bytes.
    EXPECT_TRUE(module.ComPort_virtual->Connected());
}

// The first case fails because the relay port cannot be opened, the other three because of a value
// in the printer's section that is not accepted.
TEST_F(SerialTest, PortInitFailuresAreLoggedAndKeepTheSettings) {
    const struct {
        const char* name;
        QString ini;
    } cases[] = {
        {"relay port missing",
         section(QStringLiteral("ComPort_virtual"), QStringLiteral("/dev/ttyBO-none"))},
        {"unknown baud rate", section(QStringLiteral("ComPort"), QStringLiteral("ttyS9"),
                                      QStringLiteral("BaudRate=fast\n"))},
        {"custom rate without a number", section(QStringLiteral("ComPort"), QStringLiteral("ttyS9"),
                                                 QStringLiteral("BaudRate=Custom\n"))},
        {"parity outside the list", section(QStringLiteral("ComPort"), QStringLiteral("ttyS9"),
                                            QStringLiteral("Parity=Odd2\n"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDebugWindow::Clear();
        // Loading is all or nothing: Port=ttyS9 is readable in the last three cases, yet it must
        // not be taken over when another key of the section is refused.
        const TComSettings before = module.ComPort->Settings();
        writeIni(c.ini);
        module.PortInit();
        EXPECT_EQ(traced(QStringLiteral("PortInit err : ")), 1);
        EXPECT_EQ(module.ComPort->Settings(), before);
        EXPECT_FALSE(module.ComPort_virtual->Connected());
    }
    // The trace is cleared for each case but the error log is not, so it holds one entry for each
    // of the four.
    EXPECT_EQ(errorLog().count(QStringLiteral(">> PortInit err : ")), 4);
}

TEST_F(SerialTest, SettingsSectionRoundTrip) {
    // Both cases store to this one path. The plain settings come first, so their check for a
    // missing CustomBaudRate key runs before the custom case writes one.
    const QString path = TestUtil::makeTempDir(QStringLiteral("ini")) + QStringLiteral("/s.ini");
    const struct {
        TComSettings settings;
        bool hasCustom;
    } cases[] = {
        {TComSettings{}, false},
        {TComSettings{QStringLiteral("ttyUSB0"), QStringLiteral("Custom"), 250000,
                      QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("Mark"),
                      QStringLiteral("Software")},
         true},
    };
    for (const auto& c : cases) {
        IniFile ini(path);
        TComPort port;
        port.SetSettings(c.settings);
        ASSERT_TRUE(port.StoreSettings(ini, QStringLiteral("ComPort")));
        const QString text = QString::fromUtf8(TestUtil::readFile(path));
        // For the custom case this looks for BaudRate=Custom. The number is kept under
        // CustomBaudRate, which is written only when the rate is Custom.
        EXPECT_TRUE(text.contains(QStringLiteral("BaudRate=") + c.settings.BaudRate))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Parity=") + c.settings.Parity))
            << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("CustomBaudRate=")), c.hasCustom)
            << text.toStdString();
        // A second port object does the loading, so equal settings can only come from the file.
        TComPort loaded;
        loaded.LoadSettings(ini, QStringLiteral("ComPort"));
        EXPECT_EQ(loaded.Settings(), c.settings);
    }
    // Written by hand in another case: still read.
    TestUtil::writeFile(path, "[comport]\nport = ttyS1\nparity=even\n");
    // The section and key names match in any case here, and spaces around the equals sign are
    // dropped. The value even comes back in its listed spelling Even, and the missing BaudRate
    // falls back to 9600.
    TComPort port;
    port.LoadSettings(IniFile(path), QStringLiteral("ComPort"));
    EXPECT_EQ(port.Settings().Port, QStringLiteral("ttyS1"));
    EXPECT_EQ(port.Settings().Parity, QStringLiteral("Even"));
    EXPECT_EQ(port.Settings().BaudRate, QStringLiteral("9600"));
}

namespace {
// The stable names of udev's by-id folder (a folder of links standing in for it) come first in
// the printer list, and they tell one adapter from another where the device number does not.
TEST(SerialNames, TheStableNamesComeFirstAndTellTheDevicesApart) {
    PtyPair a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    const QString byId = TestUtil::makeTempDir(QStringLiteral("by-id"));
    // The B link is listed before the A link, so the order of the table differs from the sorted
    // order that is expected.
    const struct {
        const char* name;
        QString target;
        bool listed;
    } links[] = {
        {"usb-Vendor_Printer_B-if00-port0", b.slavePath(), true},
        {"usb-Vendor_Printer_A-if00-port0", a.slavePath(), true},
        // Unplugged: the link is left behind and leads nowhere.
        {"usb-Vendor_Gone-if00-port0", byId + "/nothing", false},
    };
    QStringList expected;
    for (const auto& l : links) {
        ASSERT_TRUE(QFile::link(l.target, byId + "/" + l.name));
        if (l.listed)
            expected << byId + "/" + l.name;
    }
    expected.sort();
    // The folder is taken from this environment variable, so the old value is kept and put back at
    // the end for the tests that follow.
    const QByteArray saved = qgetenv("BRIVANTA_SERIAL_BY_ID");
    qputenv("BRIVANTA_SERIAL_BY_ID", byId.toUtf8());

    EXPECT_EQ(SerialNames::ByIdPorts(), expected);
    const QStringList list = LocalPrinterList();
    // The machine may have printers or ports of its own after the stable names, so only the head
    // of the list is compared.
    ASSERT_GE(list.size(), expected.size());
    EXPECT_EQ(list.mid(0, expected.size()), expected);
    // The stable name passed in is not repeated and the other one is added: ttyS0 and A give A, B,
    // ttyS0.
    EXPECT_EQ(SerialNames::StableFirst({"ttyS0", expected.first()}),
              expected + QStringList{"ttyS0"});

    // Each device is itself under any of its names, and another device is another.
    const QString idA = SerialNames::Identity(a.slavePath());
    EXPECT_FALSE(idA.isEmpty());
    EXPECT_TRUE(idA.contains("usb-Vendor_Printer_A-if00-port0"));
    // The link and the device path it leads to must give the same identity. A link that leads
    // nowhere gives an empty string.
    EXPECT_EQ(SerialNames::Identity(byId + "/usb-Vendor_Printer_A-if00-port0"), idA);
    EXPECT_NE(SerialNames::Identity(b.slavePath()), idA);
    EXPECT_EQ(SerialNames::Identity(byId + "/usb-Vendor_Gone-if00-port0"), QString());

    qputenv("BRIVANTA_SERIAL_BY_ID", saved);
    // qgetenv() returns an empty array both for an unset and for an empty variable, so an empty
    // value is restored by removing the variable.
    if (saved.isEmpty())
        qunsetenv("BRIVANTA_SERIAL_BY_ID");
}
} // namespace
