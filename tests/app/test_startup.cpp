// The notifier as a user starts it: single instance, data folder, error log at start.
#include "common/DevService.h"
#include "common/NotifierSession.h"
#include "common/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One user session: its own XDG folders, the notifier offscreen.
struct Session : NotifierSession {
    explicit Session(const QString& name) : NotifierSession(name) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Reports go nowhere fast.
        env.insert("BRIVANTA_REPORT_HOST", "127.0.0.1:9");
    }

    QString logDir() const { return dataDir() + "/log"; }
    QString todayLog() const {
        return logDir() + "/" + QDate::currentDate().toString("yyyyMMdd") + ".log";
    }

    int logCount(const QString& text) const {
        return QString::fromUtf8(TestUtil::readFile(todayLog())).count(text);
    }
};

bool waitForLog(const Session& s, int count) {
    return TestUtil::waitFor([&] { return s.logCount("Tfm_orderFake.FormCreate") >= count; });
}
} // namespace

TEST(Startup, CreatesDataFolderAndLogsTheStart) {
    Session s("startup-fresh");
    ASSERT_FALSE(QDir(s.root + "/config/Velbrook").exists());
    QProcess* p = s.start();
    ASSERT_TRUE(waitForLog(s, 1));
    EXPECT_TRUE(QDir(s.dataDir()).exists());
    // Still running without a window until ended; SIGTERM ends it cleanly.
    EXPECT_EQ(p->state(), QProcess::Running);
    ::kill(p->processId(), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
}

TEST(Startup, CleansLogFilesOlderThanFourteenDays) {
    Session s("startup-clean");
    QDir().mkpath(s.logDir() + "/keep-folder");
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        QString name;
        qint64 ageSeconds;
        bool kept;
    } cases[] = {
        {"old.log", 14 * 86400 + 60, false},
        {"young.log", 13 * 86400 + 23 * 3600, true},
        {"20200101.txt", 400 * 86400, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TestUtil::writeFile(s.logDir() + "/" + c.name, "x"));
        ASSERT_TRUE(TestUtil::setModified(s.logDir() + "/" + c.name, now.addSecs(-c.ageSeconds)));
    }
    ASSERT_TRUE(TestUtil::setModified(s.logDir() + "/keep-folder", now.addDays(-100)));

    s.start();
    ASSERT_TRUE(waitForLog(s, 1));
    // Cleared once the first window is on screen.
    EXPECT_TRUE(TestUtil::waitFor([&] { return !QFile::exists(s.logDir() + "/old.log"); }));
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(s.logDir() + "/" + c.name), c.kept) << c.name.toStdString();
    EXPECT_TRUE(QDir(s.logDir() + "/keep-folder").exists());
}

TEST(Startup, UnwritableLogFolderDoesNotStopTheStart) {
    Session s("startup-nolog");
    // A file where the log folder belongs: no entry can be written (also as root).
    ASSERT_TRUE(TestUtil::writeFile(s.logDir(), "not a folder"));
    QProcess* p = s.start();
    // The data folder is made after the log entry was tried: the start went on past it.
    EXPECT_TRUE(TestUtil::waitFor([&] { return QDir(s.dataDir()).exists(); }));
    QThread::msleep(500);
    EXPECT_EQ(p->state(), QProcess::Running);
}

TEST(Startup, SecondStartEndsAndExactlyOneCopySurvives) {
    // The sign-in window on screen: the running copy shows it and stays. Signed in, with the
    // widget and the tray icon: the running copy shows the widget and stays as well.
    DevService service;
    ASSERT_TRUE(service.start()) << service.lastError().toStdString();
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in, widget on screen" : "sign-in window on screen");
        Session s(signedIn ? "startup-twice-signed-in" : "startup-twice");
        if (signedIn) {
            s.env.insert("BRIVANTA_WEB_HOST", service.webHost());
            s.env.insert("BRIVANTA_ORDER_HOST", service.orderHost());
            s.env.insert("BRIVANTA_EXTRA_CA", service.caFile());
            ASSERT_TRUE(TestUtil::writeFile(s.dataDir() + "/setting.ini",
                                            TestUtil::storedSignInIni().toUtf8()));
        }
        QProcess* first = s.start();
        ASSERT_TRUE(waitForLog(s, 1));
        if (signedIn) {
            ASSERT_TRUE(TestUtil::waitFor([&] { return service.openSockets("shop-1001") == 1; }));
        }
        const qint64 firstPid = first->processId();

        QProcess* second = s.start();
        ASSERT_TRUE(second->waitForFinished(10000));
        EXPECT_EQ(second->exitCode(), 0);

        ASSERT_TRUE(TestUtil::waitFor([&] { return s.copies().size() == 1; }));
        QThread::msleep(1000);
        const QList<qint64> copies = s.copies();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies.first(), firstPid);
        EXPECT_EQ(s.logCount("Tfm_orderFake.FormCreate"), 1);
    }
}

TEST(Startup, SecondStartWithNothingOnScreenHandsOverToOneNewCopy) {
    Session s("startup-handover");
    s.program = TestUtil::binary("tests/app/handover_child");
    QProcess* first = s.start();
    ASSERT_TRUE(waitForLog(s, 1));
    // The stand-in has put its sign-in window away by then.
    QThread::msleep(1500);
    const qint64 firstPid = first->processId();

    QProcess* second = s.start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    // The first copy ends normally and a fresh one starts in its place.
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    ASSERT_TRUE(waitForLog(s, 2));
    ASSERT_TRUE(TestUtil::waitFor([&] { return s.copies().size() == 1; }));
    QThread::msleep(1000);
    const QList<qint64> copies = s.copies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_NE(copies.first(), firstPid);
    EXPECT_EQ(s.logCount("Tfm_orderFake.FormCreate"), 2);
}

namespace {
unsigned modeOf(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

TEST(Startup, ClosesTheShopsFilesToOtherUsersOnceAndMakesNewOnesPrivate) {
    Session s("startup-private");
    const QString keyFile = s.root + "/data/Velbrook/BrivantaOrder.key";
    // As an installer with umask 022 left them.
    struct Case {
        QString path;
        bool folder;
        unsigned before, after;
    } cases[] = {
        {s.dataDir(), true, 0755, 0700},
        {s.logDir(), true, 0755, 0700},
        {s.dataDir() + "/setting.ini", false, 0644, 0600},
        {s.dataDir() + "/orders.db-wal", false, 0644, 0600},
        {s.logDir() + "/20200101.log", false, 0640, 0600},
        {s.dataDir() + "/Ostrelux", false, 0755, 0700},
        {keyFile, false, 0644, 0600},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.folder ? QDir().mkpath(c.path) : TestUtil::writeFile(c.path, "x"));
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.before), 0);
    }
    // Recent enough to stay through the log clean-up.
    ASSERT_TRUE(TestUtil::setModified(s.logDir() + "/20200101.log", QDateTime::currentDateTime()));
    // A link to a file elsewhere is not followed.
    const QString outside = s.root + "/outside.txt";
    ASSERT_TRUE(TestUtil::writeFile(outside, "x"));
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(outside, s.dataDir() + "/sound.wav"));

    QProcess* p = s.start();
    ASSERT_TRUE(waitForLog(s, 1));
    for (const Case& c : cases)
        EXPECT_EQ(modeOf(c.path), c.after) << c.path.toStdString();
    EXPECT_EQ(modeOf(outside), 0644u);
    EXPECT_EQ(modeOf(s.todayLog()), 0600u);
    EXPECT_EQ(s.logCount("PrivateFiles : 7 files and folders were open to other users"), 1);
    ::kill(p->processId(), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));

    // The next start finds nothing to change and says nothing.
    p = s.start();
    ASSERT_TRUE(waitForLog(s, 2));
    EXPECT_EQ(s.logCount("PrivateFiles"), 1);
    ::kill(p->processId(), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
}

TEST(Startup, WithoutARuntimeFolderMakesAPrivateOneAndIgnoresPlantedNames) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's files needs root";
    Session s("startup-runtime");
    s.env.remove("XDG_RUNTIME_DIR");
    s.env.insert("XDG_CACHE_HOME", s.root + "/cache");
    const QString own = s.root + "/cache/Velbrook/runtime-" + QSysInfo::machineHostName();
    const auto plant = [](const QString& path, bool folder) {
        ASSERT_TRUE(folder ? QDir().mkpath(path) : TestUtil::writeFile(path, "4242\nx\nhost\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), folder ? 0777 : 0666), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    };
    // Another user got there first with every name a shared folder could offer.
    const QString tmp = s.root + "/tmp";
    plant(tmp + "/runtime-root", true);
    plant(tmp + "/runtime-root/Mutex_BrivantaOrder.lock", false);
    plant(tmp + "/Mutex_BrivantaOrder.lock", false);

    QProcess* first = s.start();
    ASSERT_TRUE(waitForLog(s, 1)) << "a planted name kept the notifier from starting";
    EXPECT_TRUE(QFile::exists(own + "/Mutex_BrivantaOrder.lock"));
    EXPECT_EQ(modeOf(own), 0700u);
    // A second start finds the first through the private folder, wakes it and ends.
    QProcess* second = s.start();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(s.logCount("Tfm_orderFake.FormCreate"), 1);
    ::kill(first->processId(), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(10000));

    // An XDG_RUNTIME_DIR of another user is not taken either.
    plant(s.root + "/strange", true);
    s.env.insert("XDG_RUNTIME_DIR", s.root + "/strange");
    first = s.start();
    ASSERT_TRUE(waitForLog(s, 2));
    EXPECT_FALSE(QFile::exists(s.root + "/strange/Mutex_BrivantaOrder.lock"));
    ::kill(first->processId(), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(10000));
    s.env.remove("XDG_RUNTIME_DIR");

    // With its own folder taken by another user too, there is no private place: it says so in
    // the error log (and a box) and does not start.
    ASSERT_TRUE(QDir(own).removeRecursively());
    plant(own, true);
    QProcess* refused = s.start();
    ASSERT_TRUE(TestUtil::waitFor([&] {
        return s.logCount("RuntimeDir err : no private runtime folder: " + own +
                          " belongs to another user") == 1;
    }));
    EXPECT_EQ(s.logCount("Tfm_orderFake.FormCreate"), 2);
    refused->kill();
    refused->waitForFinished(5000);
}
