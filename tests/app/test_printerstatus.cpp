// Orders on a serial receipt printer that reports its status: receipts held while it cannot
// print, the widget's state line, one notice, and the held receipts printed once it is ready.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"
#include "wait/UWait.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {
const QString kToken = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5";
// Follows the state text in the hold notice, on a line of its own; %1 takes the number of receipts
// waiting.
const QString kWaiting = "\n주문 %1건이 출력을 기다립니다.";
using State = TPrintQueue::State;

// The order type picks the sound: the TAKEOUT events below are expected to play /snd/t.wav.
QByteArray event(const QString& token, const QString& orderType = "DELIVERY") {
    return TestUtil::orderEvent(token, "ORDER", "order", orderType);
}

class PrinterStatus : public ControllerSuite {
protected:
    // The widget is shown first because printerLine and lineColor read its label. SetPrinter then
    // points the queue at the pseudo-terminal's slave end, where the simulated printer answers.
    void SetUp() override {
        ASSERT_TRUE(printer.ok());
        ASSERT_NO_FATAL_FAILURE(makeShopController(printer.slavePath(), 0));
        fm->ShowWaitForm();
        fm->PrintQueue().SetPrinter(printer.slavePath());
    }

    void send(const QByteArray& data) { sendFrame(data); }
    // The band's colour: red for a printer that holds the receipts, amber for a warning.
    QColor lineColor() { return widget()->lb_printer->palette().color(QPalette::Window); }
    // A changed printer state reaches the queue only through a later status question, so the
    // release has to be waited for. The 5000 ms are real time, room for many questions at one per
    // 200 ms.
    bool released() {
        return TestUtil::waitFor([&] { return fm->PrintQueue().state() == State::Idle; }, 5000);
    }

    StatusPrinter printer;
    FakeSoundPlayer sounds;
    FakeMessageBox boxes;
    // Timers ten times faster: the 2 s status question comes every 200 ms.
    FakeClock clock{10};
};

TEST_F(PrinterStatus, PaperEndHoldsReceiptsUntilThePaperIsBack) {
    // Makes the orders held-1 and held-2, which arrive later behind kToken.
    ASSERT_TRUE(service->copyOrders(kToken, "held-", 2));
    printer.setState({.paperEnd = true});
    send(event(kToken));
    EXPECT_EQ(fm->PrintQueue().state(), State::Held);
    EXPECT_EQ(printerLine(), "용지 없음");
    EXPECT_EQ(lineColor(), QColor(0xC6, 0x28, 0x28));
    EXPECT_EQ(boxes.texts, QStringList{"용지 없음" + kWaiting.arg(1)});
    // The order itself is not fetched while its receipt is held; only the count requests checked
    // below go out.
    EXPECT_EQ(requestsFor("order"), 0);

    // Two more arrive while held: heard and counted at once, held behind the first in order.
    for (const char* token : {"held-1", "held-2"}) {
        // Cleared before each event, so the sound list and the two count requests belong to this
        // order alone.
        service->clearRecords();
        sounds.calls.clear();
        send(event(token, "TAKEOUT"));
        // The filter keeps calls that carry a file, such as once:/snd/t.wav, and drops plain ones
        // such as stop.
        EXPECT_EQ(sounds.calls.filter(":"), QStringList{"once:/snd/t.wav"});
        EXPECT_EQ(requestsFor("count"), 2);
    }
    // Two more questions of the printer while it still has no paper.
    const int asked = printer.requests();
    // A printer that answers gets three requests per question, so two further questions are six
    // requests: from 20, the wait ends at 26.
    ASSERT_TRUE(TestUtil::waitFor([&] { return printer.requests() >= asked + 2 * 3; }, 5000));
    EXPECT_EQ(fm->PrintQueue().state(), State::Held);
    EXPECT_EQ(boxes.texts.size(), 1) << "one notice for the whole hold";
    // The open notice is updated in place: its count goes from 1 to 3 while boxes.texts keeps its
    // single entry.
    EXPECT_EQ(boxes.countNotices.value("held"), "용지 없음" + kWaiting.arg(3))
        << "the notice says how many wait now";
    EXPECT_EQ(printer.take(), QByteArray()) << "nothing written while held";
    EXPECT_EQ(printedOf({kToken, "held-1", "held-2"}), 0);

    printer.setState({});
    ASSERT_TRUE(released());
    EXPECT_EQ(printerLine(), "");
    // The receipts are joined in order of arrival, so the comparison also fails if the queue
    // releases them in another order.
    const QByteArray expected = receiptOf(kToken) + receiptOf("held-1") + receiptOf("held-2");
    // Asks for one byte more than expected, so that a surplus byte shows up as a mismatch instead
    // of staying unread.
    EXPECT_EQ(printer.take(expected.size() + 1, 2000), expected);
    EXPECT_EQ(printedOf({kToken, "held-1", "held-2"}), 3);
    // Once each: a later question of the printer prints nothing again.
    const int before = printer.requests();
    fm->PrintQueue().AskPrinter();
    settle();
    // Shows that the question really went out; without it the empty read below would prove
    // nothing.
    EXPECT_GT(printer.requests(), before);
    EXPECT_EQ(printer.take(), QByteArray());
}

// Three states hold the receipt under a red band with a notice; near end only warns in amber and
// prints at once. Both branches meet again at the receipt check.
TEST_F(PrinterStatus, EachStateOfThePrinter) {
    const struct {
        const char* name;
        StatusPrinter::State state;
        bool held;
        const char* line;
    } cases[] = {
        {"cover open", {.coverOpen = true}, true, "덮개 열림"},
        {"offline", {.offline = true}, true, "프린터 오프라인"},
        {"error", {.error = true}, true, "프린터 오류"},
        {"near end", {.nearEnd = true}, false, "용지 부족"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round sends the same order, so what the round before left behind, its printed
        // mark, texts and open notice, is cleared first.
        forgetPrinted();
        boxes.texts.clear();
        boxes.closeNotices();
        printer.setState(c.state);
        send(event(kToken));
        EXPECT_EQ(fm->PrintQueue().state(), c.held ? State::Held : State::Idle);
        EXPECT_EQ(printerLine(), QString(c.line));
        if (c.held) {
            EXPECT_EQ(lineColor(), QColor(0xC6, 0x28, 0x28));
            EXPECT_EQ(boxes.texts, QStringList{c.line + kWaiting.arg(1)});
            EXPECT_EQ(printer.take(), QByteArray());
            printer.setState({});
            ASSERT_TRUE(released());
        } else {
            EXPECT_EQ(lineColor(), QColor(0xFF, 0xB3, 0x00));
            EXPECT_TRUE(boxes.texts.isEmpty());
        }
        // For near end the printer's state is still set here: the receipt must come out in spite
        // of the warning.
        EXPECT_EQ(printer.take(receiptOf(kToken).size(), 2000), receiptOf(kToken));
        EXPECT_TRUE(printed(kToken));
    }
    // The near-end warning goes once the printer says so.
    printer.setState({});
    fm->PrintQueue().AskPrinter();
    settle();
    EXPECT_EQ(printerLine(), "");
}

// The expected requests are the total for a line, not per order. Silence ends the question after
// its first request, while noise lets all three go out. The total must be the same after the
// second order: with noise, a count of 4 beforehand is 7 after the first order and still 7 after
// the second.
TEST_F(PrinterStatus, APrinterWithoutStatusPrintsAndIsNotAskedBeforeEachOrder) {
    const struct {
        const char* name;
        StatusPrinter::Answers answers;
        int requests;
    } cases[] = {
        {"never answers", StatusPrinter::Answers::Nothing, 1},
        {"answers noise", StatusPrinter::Answers::Noise, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer.setAnswers(c.answers);
        // As after the settings were saved: asked afresh.
        fm->PrintQueue().SetPrinter(printer.slavePath());
        const int before = printer.requests();
        for (int order = 0; order < 2; ++order) {
            forgetPrinted();
            send(event(kToken));
            EXPECT_EQ(printer.take(receiptOf(kToken).size(), 2000), receiptOf(kToken));
            EXPECT_EQ(printer.requests() - before, c.requests);
            // Noise counts as no status, just like silence, and Unknown does not hold receipts.
            EXPECT_EQ(fm->PrintQueue().printerState(), TPrinterState::Unknown);
            EXPECT_EQ(fm->PrintQueue().state(), State::Idle);
        }
        EXPECT_EQ(printerLine(), "");
        EXPECT_TRUE(boxes.texts.isEmpty());
    }
}
} // namespace

namespace {
// The printer's line as a link, so another device can turn up under the same name; the shop's
// printer is the serial route's "COM1".
class PrinterSilence : public PrinterStatus {
protected:
    // Replaces the base setup without calling it, so no SetPrinter happens here; each case opens
    // the line itself through COM1.
    void SetUp() override {
        ASSERT_TRUE(printer.ok() && other.ok());
        link = TestUtil::makeTempDir("line") + "/printer";
        ASSERT_TRUE(QFile::link(printer.slavePath(), link));
        ASSERT_NO_FATAL_FAILURE(makeShopController(link, 0));
        fm->SInfo.PrinterName = "COM1";
        fm->ShowWaitForm();
    }
    // The old link is removed first because QFile::link does not overwrite an existing name. A
    // failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void pointLinkAt(const QString& target) {
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
    }

    StatusPrinter other;
    QString link;
};

// Silence holds a receipt only if this same line has answered before. New settings or another
// device start a new line, which has no answer to its name and so prints.
TEST_F(PrinterSilence, APrinterThatAnsweredOnItsLineAndFallsSilentHoldsTheNextReceipt) {
    enum class Then { Silent, NewSettings, AnotherDevice };
    const struct {
        const char* name;
        bool answeredFirst;
        Then then;
        bool held;
    } cases[] = {
        {"answered, then silent: held", true, Then::Silent, true},
        {"never answered on this line: prints as it always did", false, Then::Silent, false},
        {"settings saved since: a new line, prints", true, Then::NewSettings, false},
        {"another device under the name: a new line, prints there", true, Then::AnotherDevice,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetPrinted();
        boxes.texts.clear();
        boxes.closeNotices();
        // A round may have left the link on the other device.
        ASSERT_NO_FATAL_FAILURE(pointLinkAt(printer.slavePath()));
        printer.setAnswers(c.answeredFirst ? StatusPrinter::Answers::Status
                                           : StatusPrinter::Answers::Nothing);
        // The line opened anew, as at a start: asked at once.
        fm->PrintQueue().SetPrinter("COM1");
        // Lets the opening question finish while the chosen answers still apply; the printer is
        // silenced only after that.
        settle();
        EXPECT_EQ(fm->PrintQueue().printerState(),
                  c.answeredFirst ? TPrinterState::Ready : TPrinterState::Unknown);
        // Both devices are silent from here on, so the outcome depends only on the earlier answer
        // and on what happens to the line.
        printer.setAnswers(StatusPrinter::Answers::Nothing);
        other.setAnswers(StatusPrinter::Answers::Nothing);
        if (c.then == Then::NewSettings)
            fm->PrintQueue().SetPrinter("COM1");
        if (c.then == Then::AnotherDevice) {
            // The queue is not told of the change; it has to notice it by itself when the order
            // comes.
            ASSERT_NO_FATAL_FAILURE(pointLinkAt(other.slavePath()));
        }
        send(event(kToken));
        StatusPrinter& target = c.then == Then::AnotherDevice ? other : printer;
        if (!c.held) {
            EXPECT_EQ(fm->PrintQueue().state(), State::Idle);
            EXPECT_EQ(target.take(receiptOf(kToken).size(), 2000), receiptOf(kToken));
            EXPECT_TRUE(printed(kToken));
            EXPECT_EQ(printerLine(), "");
            continue;
        }
        EXPECT_EQ(fm->PrintQueue().state(), State::Held);
        EXPECT_EQ(printerLine(), "프린터 응답 없음");
        EXPECT_EQ(lineColor(), QColor(0xC6, 0x28, 0x28));
        EXPECT_EQ(boxes.texts, QStringList{"프린터 응답 없음" + kWaiting.arg(1)});
        // Asked again every 2 s (200 ms here) while it stays silent; nothing written meanwhile.
        const int asked = printer.requests();
        // A silent printer gets one request per question, so two more requests are two more
        // questions, not the six of a printer that answers.
        ASSERT_TRUE(TestUtil::waitFor([&] { return printer.requests() >= asked + 2; }, 5000));
        EXPECT_EQ(fm->PrintQueue().state(), State::Held);
        EXPECT_EQ(printer.take(), QByteArray());
        EXPECT_FALSE(printed(kToken));
        // It answers again: the receipt prints, once.
        printer.setAnswers(StatusPrinter::Answers::Status);
        ASSERT_TRUE(released());
        settle();
        EXPECT_EQ(printerLine(), "");
        EXPECT_EQ(printer.take(receiptOf(kToken).size() + 1, 2000), receiptOf(kToken));
        EXPECT_TRUE(printed(kToken));
        fm->PrintQueue().AskPrinter();
        settle();
        EXPECT_EQ(printer.take(), QByteArray());
    }
    // Left by the last case; the log names the link's path, although the queue was given COM1.
    EXPECT_TRUE(errorLog().contains("ComPort : another device under " + link));
}

// At 900 ms an answer is still in time, but three in a row take 2.7 s while the timer comes round
// every 200 ms. The release must survive questions that fall due before the last one is answered.
TEST_F(PrinterStatus, AnswersThatTurnSlowOnceThePaperIsBackReleaseTheReceipts) {
    // Each of the three answers comes this late; up to 1 s still counts as an answer.
    for (const int delayMs : {250, 400, 900}) {
        SCOPED_TRACE(delayMs);
        forgetPrinted();
        boxes.closeNotices();
        // The round before left its delay set; the hold itself should come from prompt answers.
        printer.setAnswerDelay(0);
        printer.setState({.paperEnd = true});
        send(event(kToken));
        EXPECT_EQ(fm->PrintQueue().state(), State::Held);
        EXPECT_EQ(printerLine(), "용지 없음");
        // Slowed before the paper is back, so the answers that report the paper are late ones.
        printer.setAnswerDelay(delayMs);
        printer.setState({});
        // Longer than the 5 s of released(), since a slow question begun without paper may have to
        // end before the next one finds the printer ready.
        ASSERT_TRUE(
            TestUtil::waitFor([&] { return fm->PrintQueue().state() == State::Idle; }, 15000));
        settle();
        EXPECT_EQ(printerLine(), "");
        EXPECT_EQ(printer.take(receiptOf(kToken).size() + 1, 2000), receiptOf(kToken));
        EXPECT_TRUE(printed(kToken));
    }
}
} // namespace
