/*
 * Checks the layers beneath the reports: noticing a throw, turning its addresses into source
 * locations, and reading back crash files. The fixture registers a notifier that stores each
 * ExceptionInfo with the thread it arrived on, and the tests throw and compare what was stored.
 * CodeLocator then resolves the stored frames to procedure, unit, module and line. The crash file
 * test needs no real crash: it writes files by hand and passes them through
 * CrashHandler::SendPending.
 */
#include "common/TestUtil.h"
#include "platform/CodeLocator.h"
#include "platform/CrashHandler.h"
#include "platform/ExceptionTracker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace probe {
// In a named namespace, so the tests can check that the reported class name is qualified.
struct ProbeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Not derived from std::exception, so there is no what() to read and hasMessage must be false.
struct Plain {
    int code = 7;
};
} // namespace probe

namespace {
int throwLine = 0;

// Not inlined, so it has its own frame, and the throw must directly follow the throwLine
// assignment. The same holds for the two throwers below.
[[gnu::noinline]] void throwProbeError() {
    throwLine = __LINE__ + 1;
    throw probe::ProbeError("probe message");
}
[[gnu::noinline]] void throwInt() {
    throwLine = __LINE__ + 1;
    throw 42;
}
[[gnu::noinline]] void throwPlain() {
    throwLine = __LINE__ + 1;
    throw probe::Plain();
}
// Thrown inside the C++ library itself, not by our code.
[[gnu::noinline]] int readPastEnd() {
    std::vector<int> v{1, 2};
    // The throw has no line in this file, so the location check is skipped for this case through
    // ownThrow.
    throwLine = 0;
    return v.at(5);
}

// Records what the tracker passes on.
class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExceptionTracker::install();
        // Runs on whichever thread throws, hence the lock. The id is kept because the notifier
        // holds this and must be removed before the fixture goes.
        id = ExceptionTracker::AddNotifier([this](const ExceptionInfo& info) {
            std::lock_guard lock(mutex);
            seen.push_back(info);
            threads.push_back(std::this_thread::get_id());
        });
    }
    void TearDown() override { ExceptionTracker::RemoveNotifier(id); }
    size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }

    int id = 0;
    std::mutex mutex;
    // Filled together with threads, so equal indexes belong to the same throw.
    std::vector<ExceptionInfo> seen;
    std::vector<std::thread::id> threads;
};

// Searches all frames, since a throw from inside the library has library frames before the
// function looked for.
bool anyFrameNames(const ExceptionInfo& info, const QString& function) {
    for (const ExceptionLocation& loc : CodeLocator::Locate(info))
        if (loc.procedure.contains(function))
            return true;
    return false;
}
} // namespace

TEST_F(TrackerTest, SeesEachThrowWithTypeMessageAndLocationBeforeTheHandler) {
    struct Case {
        void (*raise)();
        const char* function;
        const char* className;
        bool hasMessage;
        // nullptr leaves the text unchecked, as the wording of std::out_of_range belongs to the
        // library.
        const char* message;
        bool ownThrow; // thrown by our code, so the innermost frame is the thrower
    };
    const Case cases[] = {
        {throwProbeError, "throwProbeError", "probe::ProbeError", true, "probe message", true},
        {throwInt, "throwInt", "int", false, "", true},
        {throwPlain, "throwPlain", "probe::Plain", false, "", true},
        {[] { readPastEnd(); }, "readPastEnd", "std::out_of_range", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const size_t before = count();
        size_t atHandler = 0;
        try {
            c.raise();
        } catch (...) {
            // Counted inside the handler, because a count taken after the try block could not tell
            // a notification before the handler from a later one.
            atHandler = count();
        }
        ASSERT_EQ(atHandler, before + 1) << "notified once, before the handler ran";
        const ExceptionInfo& info = seen.back();
        EXPECT_EQ(info.className, QString::fromLatin1(c.className));
        EXPECT_EQ(info.hasMessage, c.hasMessage);
        if (c.message) {
            EXPECT_EQ(info.message, QString::fromLatin1(c.message));
        }
        EXPECT_FALSE(info.isOS);
        EXPECT_NE(info.address, 0u);
        ASSERT_FALSE(info.frames.empty());
        EXPECT_TRUE(anyFrameNames(info, QString::fromLatin1(c.function)));
        if (c.ownThrow) {
            const ExceptionLocation where = CodeLocator::Locate(info.frames.front());
            EXPECT_TRUE(where.procedure.contains(QString::fromLatin1(c.function)))
                << where.procedure.toStdString();
            EXPECT_EQ(where.unit, QStringLiteral("test_exceptioncapture_tracker.cpp"));
            EXPECT_EQ(where.module, QStringLiteral("test_exceptioncapture_tracker"));
            EXPECT_EQ(where.line, throwLine);
        }
    }
}

TEST_F(TrackerTest, NotifierRunsOnTheThrowingThread) {
    std::thread::id worker;
    std::thread t([&worker] {
        worker = std::this_thread::get_id();
        try {
            throwProbeError();
        } catch (const probe::ProbeError&) {
        }
    });
    // After the join, worker and the recorded entries can be read without a race.
    t.join();
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(threads.front(), worker);
}

TEST_F(TrackerTest, ExceptionInsideTheNotifierIsNotPassedOnAgain) {
    std::atomic<int> calls{0};
    // Its own throw would call it again if nested exceptions were passed on, and calls would then
    // exceed 1.
    const int failing = ExceptionTracker::AddNotifier([&calls](const ExceptionInfo&) {
        ++calls;
        EXPECT_TRUE(ExceptionTracker::InNotifier());
        throw std::runtime_error("report post failed");
    });
    std::string caught;
    try {
        throwProbeError();
    } catch (const probe::ProbeError& e) {
        caught = e.what();
    }
    ExceptionTracker::RemoveNotifier(failing);

    EXPECT_EQ(caught, "probe message") << "the original exception arrives unchanged";
    EXPECT_EQ(calls.load(), 1);
    ASSERT_EQ(count(), 1u) << "the notifier's own failure is not reported";
    EXPECT_EQ(seen.front().className, QStringLiteral("probe::ProbeError"));
    // The mark must be cleared even though the notifier was left by an exception.
    EXPECT_FALSE(ExceptionTracker::InNotifier());
}

TEST(CrashFiles, UnreadableFilesAreDroppedAndReadableOnesPassed) {
    const QString dir = TestUtil::makeTempDir(QStringLiteral("crashfiles"));
    struct Case {
        const char* name;
        QByteArray content;
        bool readable;
    };
    // In order: an empty file, a wrong first line, a right first line with signal 99, and a
    // complete file for signal 8, which is SIGFPE.
    const Case cases[] = {
        {"crash-20240101-000000-1.txt", "", false},
        {"crash-20240101-000000-2.txt", "\x01\x02 not a crash file\n", false},
        {"crash-20240101-000000-3.txt", "BrivantaOrder crash\nsignal 99\npc 0x10\n", false},
        {"crash-20240101-000000-4.txt",
         "BrivantaOrder crash\nsignal 8\ncode 1\nfault 0x1234\npc 0x5678\ntag 99\n"
         "frame 0x1\nframe 0x2\nframe 0x5678\nframe 0x9000\nframe zz\nmaps\n",
         true},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(TestUtil::writeFile(dir + QLatin1Char('/') + QLatin1String(c.name), c.content));
    // Its name does not fit the crash file pattern, so it must survive the clean-up.
    TestUtil::writeFile(dir + QStringLiteral("/20240101.log"), "kept");

    std::vector<ExceptionInfo> sent;
    QStringList dropped;
    const int n = CrashHandler::SendPending(
        dir, [&sent](const ExceptionInfo& info) { sent.push_back(info); },
        [&dropped](const QString& path) { dropped << QFileInfo(path).fileName(); });

    EXPECT_EQ(n, 1);
    EXPECT_EQ(dropped.size(), 3);
    ASSERT_EQ(sent.size(), 1u);
    const ExceptionInfo& info = sent.front();
    EXPECT_EQ(info.className, QStringLiteral("SIGFPE"));
    EXPECT_TRUE(info.isOS);
    EXPECT_EQ(info.crashTag, QStringLiteral("99"));
    // Frames before the one equal to pc 0x5678 are dropped, here 0x1 and 0x2. The return address
    // 0x9000 becomes 0x8fff, which lies within the call instead of after it, and the unparsable zz
    // is skipped.
    EXPECT_EQ(info.address, 0x5678u);
    // The faulting instruction, then the callers' call sites; the handler's frames are gone.
    EXPECT_EQ(info.frames, (std::vector<std::uintptr_t>{0x5678, 0x9000 - 1}));
    // Dropped and sent crash files alike are gone from the directory.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("20240101.log")});
}
