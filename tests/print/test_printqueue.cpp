// The print queue as a state table: a receipt printer on a device file (a pseudo-terminal
// behind a link) that answers the status requests, and the queue's states after each step.
#include "common/Fakes.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"
#include "print/PrintQueue.h"
#include "print/PrinterStatus.h"
#include "print/PrinterWorker.h"
#include "print/SpoolerJobWatch.h"
#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {
using State = TPrintQueue::State;
using Reason = TPrintQueue::HoldReason;
using P = TPrinterState;

// The token is the one field these tests need: PrintJob below reads it back to tell the receipts
// apart.
QJsonObject job(const char* token) {
    return QJsonObject{{"token", token}};
}

// The printer gives three answer bytes. In the accepted cases each has bits 1 and 4 set and bits 0
// and 7 clear, as in 0x12; one byte that breaks this makes the whole answer Unknown. An open cover
// wins over missing paper: 0x36 in the second byte is 0x12 with both the cover bit 0x04 and the
// paper bit 0x20, and gives CoverOpen.
TEST(PrinterStatus, Decoding) {
    const struct {
        const char* name;
        // A literal ends at its first NUL, so the zero-byte case is built with a count instead.
        QByteArray answers;
        P state;
    } cases[] = {
        {"ready", "\x12\x12\x12", P::Ready},
        {"near end", "\x12\x12\x1e", P::NearEnd},
        {"paper end by the sensor", "\x1a\x12\x72", P::PaperEnd},
        {"stopped by paper end", "\x1a\x32\x12", P::PaperEnd},
        {"cover open", "\x1a\x16\x12", P::CoverOpen},
        {"cover open and no paper", "\x1a\x36\x72", P::CoverOpen},
        {"error", "\x1a\x52\x12", P::Error},
        {"offline", "\x1a\x12\x12", P::Offline},
        {"paper fed by the button", "\x1a\x1a\x12", P::Offline},
        {"no answer", "", P::Unknown},
        {"one answer of three", "\x12", P::Unknown},
        {"bit 0 set", "\x13\x12\x12", P::Unknown},
        {"bit 7 set", "\x12\x92\x12", P::Unknown},
        {"bit 1 clear", "\x12\x12\x10", P::Unknown},
        {"bit 4 clear", "\x02\x12\x12", P::Unknown},
        {"zero bytes", QByteArray(3, '\0'), P::Unknown},
        {"0xff", QByteArray(3, '\xff'), P::Unknown},
        {"text", "ABC", P::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodePrinterStatus(c.answers), c.state);
    }
}

// The endings -error, -warning and -report make no difference, and a reason that says nothing of
// the stop, such as toner-low, is passed over. With no telling reason left the state is Error,
// also for "none" and an empty list.
TEST(SpoolerJobs, StateReasonsNameWhatStoppedThePrinter) {
    const struct {
        QStringList reasons;
        P state;
    } cases[] = {
        {{"media-empty-error"}, P::PaperEnd},
        {{"media-needed"}, P::PaperEnd},
        {{"cover-open-warning"}, P::CoverOpen},
        {{"offline-report"}, P::Offline},
        {{"none"}, P::Error},
        {{}, P::Error},
        {{"toner-low", "cover-open"}, P::CoverOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reasons.join(",").toStdString());
        EXPECT_EQ(TSpoolerJobWatch::StateFromReasons(c.reasons), c.state);
    }
}

class PrintQueueTable : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // terminal.
        ASSERT_TRUE(printer.ok());
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
        // A device file that is a character device: a link to the pseudo-terminal.
        device = TestUtil::makeTempDir("usb") + "/lp0";
        ASSERT_TRUE(QFile::link(printer.slavePath(), device));
        queue.SetWorker(&worker);
        // Stands in for the real printing: it notes the token and writes one line to the device,
        // so a test can compare the order of the calls with the bytes that arrived. The check
        // inside is an EXPECT because ASSERT cannot be used in a function that returns a value.
        queue.PrintJob = [this](const QJsonObject& j) {
            printed << j.value("token").toString();
            QFile f(device);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("receipt " + j.value("token").toString().toUtf8() + "\n");
            return false;
        };
        queue.SetPrinter(device);
    }
    void TearDown() override { TDebugWindow::Reset(); }

    // The printer's answers are in: the worker has nothing outstanding.
    void settle() {
        // Pending events run first, so that requests they start are counted as outstanding below.
        QCoreApplication::processEvents();
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // where the test has to stop.
        ASSERT_TRUE(TestUtil::waitFor([&] { return worker.Outstanding() == 0; }, 10000));
    }

    StatusPrinter printer;
    FakeMessageBox boxes;
    // Timers run a thousand times faster than asked for; the state table sets the scale back to 1.
    FakeClock clock{1000};
    QString device;
    // Declared before the queue that uses it, so it is destroyed after the queue.
    TPrinterWorker worker;
    TPrintQueue queue;
    // Tokens in the order they were printed; the state table clears it before each step.
    QStringList printed;
};

// The steps run on one queue and each starts in the state the last one left, so they can be
// neither reordered nor run alone.
TEST_F(PrintQueueTable, States) {
    // The queue's own timers keep out of the table: 2 s and 60 s are real here.
    clock.scale = 1;
    // SetUp made this call at the fast scale, so it is repeated at the real one.
    queue.SetPrinter(device);
    using S = StatusPrinter::State;
    // Gives back an action for the table instead of acting at once. The pointer may be kept
    // because the tokens are string literals.
    const auto add = [this](const char* token) {
        return [this, token] {
            queue.append(job(token));
            queue.Run();
        };
    };
    const auto ask = [this] { queue.AskPrinter(); };
    const auto anew = [this] { queue.SetPrinter(device); };
    const auto silent = [this] { printer.setAnswers(StatusPrinter::Answers::Nothing); };
    // The second line of the notice, where %1 is the number of receipts waiting.
    const QString held = QString("\n주문 %1건이 출력을 기다립니다.");
    const struct Step {
        const char* what;
        S printerState;
        std::function<void()> act;
        State state;
        Reason reason;
        // What the queue believes, which can differ from printerState: a silent printer may be
        // ready and is still Unknown here.
        P printerSeen;
        QStringList printedNow;
        // A notice comes when the queue goes from printing to held. A further receipt or another
        // fault while it is held adds none.
        QStringList notices;
        // An answered inquiry takes 3 requests, a silent one stops after 1. The step that frees b
        // and c expects 9: 3 for the question and 3 before each receipt.
        int requestsMade;
    } steps[] = {
        {"ready: prints", S{}, add("a"), State::Idle, Reason::None, P::Ready, {"a"}, {}, 3},
        {"paper end: held",
         S{.paperEnd = true},
         add("b"),
         State::Held,
         Reason::Printer,
         P::PaperEnd,
         {},
         {"용지 없음" + held.arg(1)},
         3},
        {"a later one waits behind it",
         S{.paperEnd = true},
         add("c"),
         State::Held,
         Reason::Printer,
         P::PaperEnd,
         {},
         {},
         0},
        {"cover opened while held",
         S{.coverOpen = true},
         ask,
         State::Held,
         Reason::Printer,
         P::CoverOpen,
         {},
         {},
         3},
        {"silent while held: still held",
         S{.coverOpen = true},
         [&] {
             silent();
             ask();
             // Waits while the printer is still silent; if the answers came back sooner, the
             // request might be answered after all. The expected CoverOpen shows that silence does
             // not wipe out the last known state of a held queue.
             settle();
             printer.setAnswers(StatusPrinter::Answers::Status);
         },
         State::Held,
         Reason::Printer,
         P::CoverOpen,
         {},
         {},
         1},
        {"ready again: the held print in order",
         S{},
         ask,
         State::Idle,
         Reason::None,
         P::Ready,
         {"b", "c"},
         {},
         9},
        {"near end prints",
         S{.nearEnd = true},
         add("d"),
         State::Idle,
         Reason::None,
         P::NearEnd,
         {"d"},
         {},
         3},
        {"asked in the background", S{}, ask, State::Idle, Reason::None, P::Ready, {}, {}, 3},
        {"offline",
         S{.offline = true},
         add("e"),
         State::Held,
         Reason::Printer,
         P::Offline,
         {},
         {"프린터 오프라인" + held.arg(1)},
         3},
        {"error", S{.error = true}, ask, State::Held, Reason::Printer, P::Error, {}, {}, 3},
        {"ready", S{}, ask, State::Idle, Reason::None, P::Ready, {"e"}, {}, 6},
        {"never answers: prints",
         S{},
         [&] {
             silent();
             // Setting the printer again forgets the Ready from before. The one unanswered request
             // then leaves Unknown, which does not hold the receipt.
             anew();
             add("f")();
         },
         State::Idle,
         Reason::None,
         P::Unknown,
         {"f"},
         {},
         1},
        {"and is not asked before the next",
         S{},
         add("g"),
         State::Idle,
         Reason::None,
         P::Unknown,
         {"g"},
         {},
         0},
        {"settings saved: asked again",
         S{},
         [&] {
             // The step before made 0 requests, as the queue had given up asking; this call makes
             // it try once more.
             anew();
             add("h")();
         },
         State::Idle,
         Reason::None,
         P::Unknown,
         {"h"},
         {},
         1},
        {"ending holds everything",
         S{.paperEnd = true},
         [&] {
             printer.setAnswers(StatusPrinter::Answers::Status);
             // Nothing in the table lifts the ending, so this step has to stay last. The printer
             // answers again and is out of paper, yet no request and no notice is expected.
             queue.SetEnding();
             add("i")();
             ask();
         },
         State::Held,
         Reason::Ending,
         P::Unknown,
         {},
         {},
         0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        printer.setState(s.printerState);
        // The printer counts requests over the whole test, so the step's share is the difference.
        const int before = printer.requests();
        printed.clear();
        boxes.texts.clear();
        // The shop closed the last step's notice.
        boxes.closeNotices();
        s.act();
        // The queue is looked at only when the answers are in; before that it could still be
        // between two states.
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(queue.state(), s.state);
        EXPECT_EQ(queue.holdReason(), s.reason);
        EXPECT_EQ(queue.printerState(), s.printerSeen);
        EXPECT_EQ(printed, s.printedNow);
        EXPECT_EQ(boxes.texts, s.notices);
        EXPECT_EQ(printer.requests() - before, s.requestsMade);
        // Nothing reaches the printer but the receipts that printed.
        QByteArray expected;
        // For b and c this gives "receipt b" and "receipt c", each with a line break, in that
        // order.
        for (const QString& t : s.printedNow)
            expected += "receipt " + t.toUtf8() + "\n";
        EXPECT_EQ(printer.take(expected.size()), expected);
    }
}

TEST_F(PrintQueueTable, HeldReceiptsAreAskedForEveryTwoSeconds) {
    printer.setState({.paperEnd = true});
    queue.append(job("a"));
    queue.Run();
    // Waits for the state itself instead of using settle(), as the timer keeps sending requests.
    ASSERT_TRUE(TestUtil::waitFor([&] { return queue.state() == State::Held; }, 5000));
    // The fake clock runs timers a thousand times faster: 2 ms stand for 2 s.
    EXPECT_TRUE(TestUtil::waitFor([&] { return printer.requests() >= 3 * 4; }, 5000));
    // Twelve requests are four rounds of three, and the receipt still waits: being asked again
    // does not release it.
    EXPECT_EQ(queue.state(), State::Held);
    // The clock notes the interval asked for, not the shortened one. Contains is used because
    // other timers run on the same clock.
    EXPECT_THAT(clock.intervals, ::testing::Contains(2000));
    // Nobody tells the queue that the paper is back; its own timer has to find out.
    printer.setState({});
    EXPECT_TRUE(TestUtil::waitFor([&] { return queue.state() == State::Idle; }, 5000));
    EXPECT_EQ(printed, QStringList{"a"});
    // One notice for the whole wait, however many rounds were asked.
    EXPECT_EQ(boxes.texts.size(), 1);
}

// Near end has a text but is no alarm, since receipts still print then; the four states that hold
// the queue are alarms.
TEST_F(PrintQueueTable, StateLine) {
    const struct {
        StatusPrinter::State state;
        const char* line;
        bool alarm;
    } cases[] = {
        {{}, "", false},
        {{.nearEnd = true}, "용지 부족", false},
        {{.paperEnd = true}, "용지 없음", true},
        {{.coverOpen = true}, "덮개 열림", true},
        {{.offline = true}, "프린터 오프라인", true},
        {{.error = true}, "프린터 오류", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        printer.setState(c.state);
        // No receipt is queued, so the line follows from the printer's answer alone.
        queue.AskPrinter();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(queue.StateLine(), QString(c.line));
        EXPECT_EQ(queue.StateLineIsAlarm(), c.alarm);
    }
}

TEST_F(PrintQueueTable, AnIdlePrinterIsAskedInTheBackground) {
    // Sixty seconds are 60 ms on this clock: the near end shows without any receipt.
    printer.setState({.nearEnd = true});
    // Neither AskPrinter() nor a receipt is involved here, so the state can only come from the
    // queue's own timer.
    ASSERT_TRUE(TestUtil::waitFor([&] { return queue.printerState() == P::NearEnd; }, 5000));
    EXPECT_THAT(clock.intervals, ::testing::Contains(60000));
    EXPECT_EQ(queue.state(), State::Idle);
    // The way back to Ready must be noticed in the same manner.
    printer.setState({});
    ASSERT_TRUE(TestUtil::waitFor([&] { return queue.printerState() == P::Ready; }, 5000));
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty());
}
} // namespace
