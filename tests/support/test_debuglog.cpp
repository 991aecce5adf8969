// The developer's trace channel: inert until switched on, ordered across threads.
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "support/Errors.h"
#include "support/WriteFailureNote.h"
#include "support/uDebugWin.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace {
// Tests the static trace channel TDebugWindow by adding entries and comparing the lines it holds
// with the file it writes. The channel keeps its state between calls, so the fixture resets it
// before and after a test and points it to a file in the temporary folder. The fake clock stands
// at 09:05:07, which makes the stamps predictable and shows the leading zeros. UseDebugWin has to
// come first: UseFileSave takes effect after it.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        TDebugWindow::Reset();
        file = QDir::tempPath() + "/debug.txt";
        QFile::remove(file);
        TDebugWindow::SetFilePath(file);
        clock.current = QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7));
    }
    void TearDown() override { TDebugWindow::Reset(); }
    QString file;
    FakeClock clock;
};
} // namespace

TEST_F(DebugLog, InertUntilSwitchedOn) {
    TDebugWindow::UseFileSave(); // before the window: no effect
    TDebugWindow::Add("before");
    EXPECT_TRUE(TDebugWindow::Lines().isEmpty());
    TDebugWindow::UseDebugWin();
    TDebugWindow::Add("window only");
    // The early UseFileSave is not remembered either: switching the window on later still creates
    // no file.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(TDebugWindow::Lines(), QStringList{"09:05:07 window only"});
}

TEST_F(DebugLog, LineFormatAndFile) {
    int windows = 0;
    TDebugWindow::SetViewFactory([&] { ++windows; });
    TDebugWindow::UseDebugWin();
    TDebugWindow::UseDebugWin();
    EXPECT_EQ(windows, 1);
    TDebugWindow::UseFileSave();

    TDebugWindow::Add("아침");
    clock.current.setTime(QTime(21, 5, 7));
    // An entry with a line break gets one stamp but becomes two lines, joined by CRLF in the file.
    TDebugWindow::Add("two\nlines");
    const QStringList expected{"09:05:07 아침", "21:05:07 two", "lines"};
    EXPECT_EQ(TDebugWindow::Lines(), expected);
    EXPECT_EQ(TestUtil::readFile(file), expected.join("\r\n").toUtf8() + "\r\n");

    // After Clear the next entry rewrites the file with that entry alone.
    TDebugWindow::Clear();
    EXPECT_EQ(TestUtil::readFile(file), expected.join("\r\n").toUtf8() + "\r\n");
    TDebugWindow::Add("fresh");
    EXPECT_EQ(TestUtil::readFile(file), QByteArray("21:05:07 fresh\r\n"));
}

TEST_F(DebugLog, LongTextsAreKeptCutWithTheirLength) {
    TDebugWindow::UseDebugWin();
    TDebugWindow::UseFileSave();
    const QString exact(8 * 1024, 'a');
    // 10,000,000 bytes of UTF-8, and a cut that would fall inside a three-byte character.
    const QString big = "x" + QString(3333333, QChar(0xAC00));
    const struct {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        {"8 KiB exactly", exact, exact},
        {"one byte more", exact + "b", exact + "… (8193 bytes)"},
        {"10 MB", big, "x" + QString(2730, QChar(0xAC00)) + "… (10000000 bytes)"},
        {"10 MB of lines", QString("line\n").repeated(2000000), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDebugWindow::Clear();
        TDebugWindow::Add(c.text);
        const QStringList lines = TDebugWindow::Lines();
        // An empty shown means that just the size and the ending are checked.
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(lines, QStringList{"09:05:07 " + c.shown});
        }
        // The 64 spare bytes cover the stamp (9) and the longest note (20 for 10000000 bytes).
        EXPECT_LE(lines.join("\n").toUtf8().size(), 8 * 1024 + 64);
        EXPECT_TRUE(lines.last().endsWith(QString("… (%1 bytes)").arg(c.text.toUtf8().size())) ||
                    c.text == exact);
        EXPECT_EQ(TestUtil::readFile(file), lines.join("\r\n").toUtf8() + "\r\n");
    }
}

TEST_F(DebugLog, UnwritableFileLosesOnlyTheFile) {
    TDebugWindow::SetFilePath(QDir::tempPath() + "/no-such-folder/debug.txt");
    TDebugWindow::UseDebugWin();
    TDebugWindow::UseFileSave();
    EXPECT_NO_THROW(TDebugWindow::Add("x"));
    EXPECT_NO_THROW(TDebugWindow::Add("y"));
    EXPECT_EQ(TDebugWindow::Lines().size(), 2);
    // Noted on standard error, once for the minute.
    EXPECT_EQ(WriteFailureNote::NotesWritten(), 1);
}

TEST_F(DebugLog, ThreadsKeepWholeLinesInCallOrder) {
    TDebugWindow::UseDebugWin();
    auto writer = [](char tag) {
        for (int i = 0; i < 2000; ++i)
            TDebugWindow::Add(QString("%1 %2").arg(tag).arg(i));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const QStringList lines = TDebugWindow::Lines();
    ASSERT_EQ(lines.size(), 4000);
    // The threads may alternate freely, but the numbers of one thread must run 0, 1, 2 and so on
    // without a gap.
    int next[2] = {0, 0};
    for (const QString& l : lines) {
        const QStringList parts = l.split(' ');
        // Stamp, tag and number, as in 09:05:07 a 17; two entries run together would give more
        // parts.
        ASSERT_EQ(parts.size(), 3) << l.toStdString();
        const int who = parts[1] == "a" ? 0 : 1;
        EXPECT_EQ(parts[2].toInt(), next[who]++);
    }
}
