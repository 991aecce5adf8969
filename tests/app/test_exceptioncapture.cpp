// Exception reports end to end: raised exceptions and crashes are posted as forms to a report
// server on loopback, the way the program posts them to the service.
#include "common/Fakes.h"
#include "common/ReportServer.h"
#include "common/TestUtil.h"
#include "exc/ExceptionCapture.h"
#include "exc/OrderApplication.h"
#include "platform/Paths.h"
#include "support/ErrorManager.h"
#include "support/Errors.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>
#include <memory>
#include <thread>

// Declared outside the unnamed namespace, so the class name in a report is plain
// "DerivedConvertError", as the table of cases expects.
struct DerivedConvertError : ConvertError {
    using ConvertError::ConvertError;
};

namespace {
// Set by divideByZero just before it throws, so a test can compare the reported line without a
// fixed number that edits to the file would break.
int throwLine = 0;

// Not inlined, so it keeps a frame of its own: the tests look for its name as the place of the
// raise and as the innermost frame.
[[gnu::noinline]] void divideByZero() {
    // The throw must stay on the very next line, or the line test compares with the wrong number.
    throwLine = __LINE__ + 1;
    // The spaces and line break around the message matter: the report must show it trimmed, as a
    // raw line break would split the report's second line, while the handler still catches the
    // untrimmed text.
    throw ZeroDivideError("  division by zero \r\n");
}

// One instance per class gives the table of cases plain function pointers. E has to be
// constructible from a string literal.
template <class E> void raise() {
    throw E("raised by the test");
}

// Runs fn as an event handler on the UI thread and waits until it has run.
void inHandler(const std::function<void()>& fn) {
    // Set only after fn has returned, so fn must catch what it raises: an exception that escapes
    // leaves this false and the wait fails.
    bool done = false;
    QTimer::singleShot(0, qApp, [&] {
        fn();
        done = true;
    });
    ASSERT_TRUE(TestUtil::waitFor([&] { return done; }));
}

// Counts reports by the marker that starts their trace text, so a report of many lines counts
// once.
int traceCount() {
    int n = 0;
    for (const QString& line : TDebugWindow::Lines())
        n += line.contains(QStringLiteral("LogException : ")) ? 1 : 0;
    return n;
}

class ExceptionCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Environment variables also reach the child processes the crash tests start, so the
        // reports of those programs arrive at this server too. They are set before Initialize
        // because the crash-file check may already send.
        qputenv("BRIVANTA_REPORT_HOST", server.host().toUtf8());
        qputenv("BRIVANTA_EXTRA_CA", ReportServer::caFile().toUtf8());
        TErrorManager::Reset();
        TErrorManager::UseErrorManager();
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
        // Returns the member's value at the time of the call, so a test can change the shop after
        // SetUp and the next report on the UI thread shows it.
        ExceptionCapture::Initialize([this] {
            EXPECT_EQ(QThread::currentThread(), qApp->thread()) << "read on the UI thread only";
            return shopId;
        });
        QCoreApplication::processEvents(); // the start's crash-file check
    }
    void TearDown() override {
        ExceptionCapture::Finalize();
        // Takes back a sender that a test has installed, so the next test posts in the normal way.
        ExceptionCapture::SetSender(nullptr);
        TErrorManager::Reset();
        TDebugWindow::Reset();
        qunsetenv("BRIVANTA_REPORT_HOST");
        qunsetenv("BRIVANTA_EXTRA_CA");
    }

    // Clearing it stands for a program in which nobody has signed in yet.
    QString shopId = QStringLiteral("1234");
    // GoogleTest builds a new fixture for each test, so the logs start empty and tests can check
    // absolute counts.
    ReportServer server;
};
} // namespace

TEST_F(ExceptionCaptureTest, IgnoredClassesMakeNoReportOthersOneEach) {
    struct Case {
        const char* name;
        void (*raise)();
        bool reported;
    };
    const Case cases[] = {
        {"ConvertError", raise<ConvertError>, false},
        {"FileCreateError", raise<FileCreateError>, false},
        {"OSError", raise<OSError>, false},
        {"HttpReplyError", raise<HttpReplyError>, false},
        {"ConnectionClosedError", raise<ConnectionClosedError>, false},
        {"ConnectTimeoutError", raise<ConnectTimeoutError>, false},
        {"ReadTimeoutError", raise<ReadTimeoutError>, false},
        {"NotConnectedError", raise<NotConnectedError>, false},
        {"NotASocketError", raise<NotASocketError>, false},
        {"ZeroDivideError", raise<ZeroDivideError>, true},
        // The name decides, not the kind: a class derived from an ignored one is reported.
        {"DerivedConvertError", raise<DerivedConvertError>, true},
        {"std::runtime_error", raise<std::runtime_error>, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The logs add up over the table, so each row is measured from its own start: the nine
        // ignored classes leave the count at 0, and the last three rows bring it to 1, 2 and 3.
        const qsizetype before = server.logs().size();
        bool caught = false;
        inHandler([&] {
            try {
                c.raise();
            } catch (const std::exception&) {
                caught = true;
            }
        });
        // Reporting must not swallow the exception: the code's own catch still has to get it.
        EXPECT_TRUE(caught);
        // The post is done before the raise goes on, so the count is final here.
        ASSERT_EQ(server.logs().size(), before + (c.reported ? 1 : 0));
        if (c.reported) {
            // The line breaks on both sides pin the whole line, so a longer class name or extra
            // text after the message fails.
            EXPECT_TRUE(server.logs().last().contains(QStringLiteral("\r\nException ") +
                                                      QLatin1String(c.name) +
                                                      QStringLiteral(": raised by the test\r\n")));
        }
    }
}

TEST_F(ExceptionCaptureTest, ReportNamesShopExceptionAndWhereItWasRaised) {
    inHandler([] {
        try {
            divideByZero();
        } catch (const ZeroDivideError&) {
        }
    });
    ASSERT_EQ(server.logs().size(), 1);
    EXPECT_EQ(server.paths().value(0), QStringLiteral("/api/android_exception_api/log_write.php"));
    const QString text = server.logs().first();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("ShopId : 1234"));
    EXPECT_EQ(lines[1], QStringLiteral("Exception ZeroDivideError: division by zero"));
    const QRegularExpression at(QStringLiteral(
        R"(^Exception occured at \$[0-9A-F]{8,} \(Module "test_exceptioncapture", )"
        R"(Procedure "[^"]*divideByZero[^"]*", Unit "test_exceptioncapture\.cpp", Line (\d+)\)$)"));
    const QRegularExpressionMatch m = at.match(lines[2]);
    ASSERT_TRUE(m.hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(m.captured(1).toInt(), throwLine);

    // Then the frames, innermost first: the thrower, the handler that called it, and on out.
    const QRegularExpression frame(
        QStringLiteral(R"(^Module "[^"]*", Procedure "[^"]*", Unit "[^"]*", Line \d+$)"));
    // -1 means not found. Only the first match is kept, so a later frame with the same text does
    // not move the index.
    int thrower = -1, testBody = -1;
    for (int i = 3; i < lines.size(); ++i) {
        EXPECT_TRUE(frame.match(lines[i]).hasMatch()) << lines[i].toStdString();
        if (thrower < 0 && lines[i].contains(QStringLiteral("divideByZero")))
            thrower = i;
        // The handler is a lambda in this test, so its procedure name contains the test's name.
        if (testBody < 0 && lines[i].contains(QStringLiteral("ReportNamesShopException")))
            testBody = i;
    }
    EXPECT_EQ(thrower, 3);
    EXPECT_GT(testBody, thrower);

    // The same text went to the trace.
    EXPECT_TRUE(
        TDebugWindow::Lines().filter(QStringLiteral("LogException : ShopId : 1234")).size() == 1);
    EXPECT_TRUE(TDebugWindow::Lines().join(QLatin1Char('\n')).contains(lines[2]));
}

TEST_F(ExceptionCaptureTest, BeforeSignInTheShopLineIsEmpty) {
    shopId.clear();
    inHandler([] {
        try {
            divideByZero();
        } catch (const ZeroDivideError&) {
        }
    });
    ASSERT_EQ(server.logs().size(), 1);
    // Takes the text before the first line break: the label stays even when there is no shop to
    // put after it.
    EXPECT_EQ(server.logs().first().section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("ShopId : "));
}

TEST_F(ExceptionCaptureTest, UncaughtExceptionIsSwallowedAndEventsGoOn) {
    int handled = 0;
    // The two throwing timers run before the 5 ms one, so handled reaching 1 shows that the event
    // loop outlived both exceptions.
    QTimer::singleShot(0, qApp, [] { divideByZero(); });
    QTimer::singleShot(0, qApp, [] { throw 7; });
    QTimer::singleShot(5, qApp, [&handled] { ++handled; });
    ASSERT_TRUE(TestUtil::waitFor([&] { return handled == 1; }));

    // Both were reported when raised; a later event still runs.
    ASSERT_EQ(server.logs().size(), 2);
    EXPECT_TRUE(server.logs()[0].contains(QStringLiteral("\r\nException ZeroDivideError: ")));
    // An int carries no message, so the line ends right after the type name, without a colon.
    EXPECT_TRUE(server.logs()[1].contains(QStringLiteral("\r\nException int\r\n")));
    QTimer::singleShot(0, qApp, [&handled] { ++handled; });
    EXPECT_TRUE(TestUtil::waitFor([&] { return handled == 2; }));
}

TEST_F(ExceptionCaptureTest, FailingReportPostDoesNotReportItself) {
    // Posts first and throws afterwards, so the server holds the first report while a second
    // exception is raised in the middle of reporting.
    ExceptionCapture::SetSender([](const QString& text) {
        TErrorManager::Send(text);
        throw ZeroDivideError("report post failed");
    });
    QString caught;
    inHandler([&caught] {
        try {
            divideByZero();
        } catch (const ZeroDivideError& e) {
            caught = QString::fromUtf8(e.what());
        }
    });
    // The code that raised the first exception must get that one back, not the sender's.
    EXPECT_EQ(caught.trimmed(), QStringLiteral("division by zero"));
    ASSERT_EQ(server.logs().size(), 1);
    EXPECT_FALSE(server.logs().first().contains(QStringLiteral("report post failed")));
    EXPECT_EQ(traceCount(), 1);

    // The next exception is reported again as usual.
    inHandler([] {
        // Raised from another place with another message, so the once-a-minute rule does not hold
        // it back. A count of 2 shows that the failed post did not leave reporting switched off.
        try {
            raise<ZeroDivideError>();
        } catch (const ZeroDivideError&) {
        }
    });
    EXPECT_EQ(server.logs().size(), 2);
}

TEST_F(ExceptionCaptureTest, TheSameReportGoesOutOnceAMinute) {
    // Time moves only when the test sets it, so all five raises fall within the same minute
    // however slowly they run.
    FakeClock clock;
    const auto raiseSame = [] {
        inHandler([] {
            try {
                divideByZero();
            } catch (const ZeroDivideError&) {
            }
        });
    };
    for (int i = 0; i < 5; ++i)
        raiseSame();
    EXPECT_EQ(server.logs().size(), 1);
    // Another class, message or place is another report.
    inHandler([] {
        try {
            raise<ZeroDivideError>();
        } catch (const ZeroDivideError&) {
        }
    });
    EXPECT_EQ(server.logs().size(), 2);
    // The error log holds the ones not sent.
    const QString log = QString::fromUtf8(
        TestUtil::readFile(TErrorManager::Path() + clock.current.toString("yyyyMMdd") + ".log"));
    // Five equal raises make one post and four log entries; the different report adds none.
    EXPECT_EQ(log.count("not sent, the same as one sent within the minute"), 4);

    // 61 seconds is just past the minute, so the same report goes out again as the third.
    clock.current = clock.current.addSecs(61);
    raiseSame();
    EXPECT_EQ(server.logs().size(), 3);
}

TEST_F(ExceptionCaptureTest, WorkerThreadReportsWithTheShopReadOnTheUiThread) {
    // Reads the shop here, on the UI thread, for the worker's report to use. Asking the callback
    // from the worker would fail the thread check in SetUp.
    ExceptionCapture::RefreshShopId();
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> worker(QThread::create([&done] {
        try {
            divideByZero();
        } catch (const ZeroDivideError&) {
        }
        done = true;
    }));
    worker->start();
    // Keeps UI events running while the worker reports; wait() then only joins the thread, which
    // must have ended before its QThread is destroyed.
    ASSERT_TRUE(TestUtil::waitFor([&] { return done.load(); }));
    worker->wait();
    ASSERT_EQ(server.logs().size(), 1);
    EXPECT_TRUE(server.logs().first().startsWith(QStringLiteral("ShopId : 1234\r\n")));
}

namespace {
// Read at run time, so the compiler cannot see the null and drop the write.
int* volatile nowhere = nullptr;

[[gnu::noinline]] void crashNow() {
    *nowhere = 1;
}

// The crashing side of the test below: a program that has signed in and then crashes.
[[gnu::noinline]] int crashChild(int argc, char** argv) {
    OrderApplication app(argc, argv);
    TErrorManager::UseErrorManager();
    // Differs from the fixture's 1234, so the test can tell which run a shop number came from.
    ExceptionCapture::Initialize([] { return QStringLiteral("4321"); });
    ::prctl(PR_SET_DUMPABLE, 0); // no core file
    crashNow();
    return 0;
}

// A start where elfutils cannot be loaded: it sends the crash file it finds, then raises.
int withoutLibdwChild(int argc, char** argv) {
    OrderApplication app(argc, argv);
    TErrorManager::UseErrorManager();
    ExceptionCapture::Initialize([] { return QStringLiteral("4321"); });
    QCoreApplication::processEvents(); // the start's crash-file check
    try {
        divideByZero();
    } catch (const ZeroDivideError&) {
    }
    return 0;
}
} // namespace

TEST_F(ExceptionCaptureTest, CrashLeavesFileThatTheNextStartSends) {
#ifdef BO_SANITIZED_BUILD
    GTEST_SKIP() << "AddressSanitizer takes the fatal signal before the crash handler does "
                    "(a -DBRIVANTA_SANITIZE=ON build)";
#endif
    const QString logDir = Paths::LogDir();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crash-child")});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QStringList files = QDir(logDir).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(server.logs().isEmpty());

    // The next start, before sign-in.
    shopId.clear();
    // Finalize and Initialize in this process stand for the next start. With shopId cleared, 4321
    // can only come from the crash file.
    ExceptionCapture::Finalize();
    ExceptionCapture::Initialize([this] { return shopId; });
    ASSERT_TRUE(TestUtil::waitFor([&] { return !server.logs().isEmpty(); }));
    EXPECT_EQ(server.logs().size(), 1);
    const QStringList lines = server.logs().first().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("ShopId : 4321")) << "the shop of the run that crashed";
    EXPECT_EQ(lines[1],
              QStringLiteral("Exception SIGSEGV: Segmentation fault accessing address 00000000 "
                             "(OS Exception)"));
    // The line must not be 0, which is what a report shows when the place cannot be looked up.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(R"(^Exception occured at \$[0-9A-F]{8,} \(Module )"
                                   R"("test_exceptioncapture", Procedure "[^"]*crashNow[^"]*", )"
                                   R"(Unit "test_exceptioncapture\.cpp", Line [1-9]\d*\)$)"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
    EXPECT_TRUE(lines.mid(3).filter(QStringLiteral("crashChild")).size() == 1);
    EXPECT_TRUE(QDir(logDir).entryList({QStringLiteral("crash-*.txt")}, QDir::Files).isEmpty());

    // Sent once only.
    ExceptionCapture::Finalize();
    ExceptionCapture::Initialize([this] { return shopId; });
    QCoreApplication::processEvents();
    EXPECT_EQ(server.logs().size(), 1);
}

TEST_F(ExceptionCaptureTest, WithoutLibdwReportsNameTheBinaryOnly) {
#ifdef BO_SANITIZED_BUILD
    GTEST_SKIP() << "AddressSanitizer takes the fatal signal before the crash handler does "
                    "(a -DBRIVANTA_SANITIZE=ON build)";
#endif
    QProcess crash;
    crash.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crash-child")});
    ASSERT_TRUE(crash.waitForFinished(30000));
    ASSERT_EQ(crash.exitStatus(), QProcess::CrashExit);

    // The loader finds a libdw.so.1 it cannot load before the system's.
    QTemporaryDir libs;
    ASSERT_TRUE(libs.isValid());
    ASSERT_TRUE(QFile(libs.filePath(QStringLiteral("libdw.so.1"))).open(QIODevice::WriteOnly));
    QProcess child;
    // Starts from a copy of the current environment, so the child keeps the report host and
    // certificate set in SetUp.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), libs.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--without-libdw-child")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(child.exitCode(), 0);
    // Once, although the child makes two reports: the failed load is not logged again for the
    // second.
    EXPECT_EQ(err.count(QStringLiteral("CodeLocator : libdw.so.1 not loaded")), 1)
        << err.toStdString();

    // In the order of arrival: the crash file goes out during the start, before the child raises
    // its own exception.
    const char* const heads[] = {
        "Exception SIGSEGV: Segmentation fault accessing address 00000000 (OS Exception)",
        "Exception ZeroDivideError: division by zero",
    };
    ASSERT_EQ(server.logs().size(), std::size(heads));
    const QRegularExpression at(
        QStringLiteral(R"(^Exception occured at \$[0-9A-F]{8,} \(Module "test_exceptioncapture", )"
                       R"(Procedure "", Unit "", Line 0\)$)"));
    for (qsizetype i = 0; i < server.logs().size(); ++i) {
        const QStringList lines = server.logs()[i].split(QStringLiteral("\r\n"));
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[0], QStringLiteral("ShopId : 4321"));
        EXPECT_EQ(lines[1], QLatin1String(heads[i]));
        EXPECT_TRUE(at.match(lines[2]).hasMatch()) << lines[2].toStdString();
    }
}

int main(int argc, char** argv) {
    // Child modes branch off before the application object below exists, because each creates its
    // own and Qt allows one per process.
    if (argc > 1 && qstrcmp(argv[1], "--crash-child") == 0)
        return crashChild(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--without-libdw-child") == 0)
        return withoutLibdwChild(argc, argv);
    OrderApplication app(argc, argv);
    // Exceptions that escape an event handler go here, which the test with uncaught timer
    // exceptions relies on.
    app.setOnException(&ExceptionCapture::FExceptionEvent);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
