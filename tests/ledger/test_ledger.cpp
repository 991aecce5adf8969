// The order ledger on disk: what it remembers across starts, how it is kept small, what it
// takes over from the old print journal, and what a damaged or refused data folder does.
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "ledger/LedgerCheckpoint.h"
#include "ledger/OrderLedger.h"
#include "platform/IMessageBox.h"
#include "platform/Paths.h"
#include "support/ErrorManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

namespace {
enum class Damage { None, Directory, Unreadable, Full, ReadOnly };

// The effective capabilities that let root read and write any file, off while it lives (they
// are per thread: the ledger runs on this one), so a mode-0 file is unreadable as for a user.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileOverride() {
        if (active)
            ::syscall(SYS_capset, &header, saved);
    }

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool active = false;
};

// The data folder of one case, damaged as the case says; a tmpfs of its own (root only) for a
// full or read-only one, unmounted by release().
class DataFolder {
public:
    explicit DataFolder(const QString& dir) : dir(dir) {}
    ~DataFolder() { release(); }

    bool prepare(Damage damage, const QString& file, const QByteArray& content) {
        if (damage == Damage::Full || damage == Damage::ReadOnly) {
            if (::geteuid() != 0 ||
                QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir}) != 0)
                return false;
            mounted = true;
        }
        if (!content.isNull() && !TestUtil::writeFile(file, content))
            return false;
        switch (damage) {
        case Damage::Directory:
            return QDir().mkpath(file);
        case Damage::Unreadable:
            noOverride = std::make_unique<WithoutFileOverride>();
            return QFile::setPermissions(file, QFileDevice::Permissions());
        case Damage::Full: {
            QFile fill(dir + QStringLiteral("/fill"));
            if (!fill.open(QIODevice::WriteOnly))
                return false;
            const QByteArray block(4096, 'x');
            while (fill.write(block) == block.size() && fill.flush()) {
            }
            return true;
        }
        case Damage::ReadOnly:
            return QProcess::execute("mount", {"-o", "remount,ro", dir}) == 0;
        case Damage::None:
            break;
        }
        return true;
    }
    void release() {
        noOverride.reset();
        if (mounted)
            QProcess::execute("umount", {"-l", dir});
        mounted = false;
    }

private:
    QString dir;
    bool mounted = false;
    std::unique_ptr<WithoutFileOverride> noOverride;
};

using State = TOrderLedger::State;

QJsonObject event(const QString& token, const QString& status = QStringLiteral("ORDER"),
                  const QString& type = QStringLiteral("order")) {
    return {{"token", token}, {"status", status}, {"type", type}, {"order_type", "DELIVERY"}};
}

QString key(const QString& token, const QString& status = QStringLiteral("ORDER")) {
    return token + '\n' + status;
}

class Ledger : public ::testing::Test {
protected:
    void SetUp() override {
        TErrorManager::UseErrorManager();
        TErrorManager::SetPath(dir + QStringLiteral("/log/"));
    }
    void TearDown() override { TErrorManager::Reset(); }

    QByteArray journalLine(const char* token, int daysAgo = 0) const {
        return "1\t" + QByteArray(token) + "\tORDER\t\t1\t" +
               clock.current.addDays(-daysAgo).toUTC().toString(Qt::ISODate).toLatin1() + "\n";
    }
    QStringList ledgerLogLines() const {
        return TestUtil::errorLog(dir + QStringLiteral("/log")).split('\n').filter("Ledger : ");
    }
    // Every step asked so far is committed.
    static void written(TOrderLedger& l) {
        bool done = false;
        l.WhenWritten([&] { done = true; });
        ASSERT_TRUE(TestUtil::waitFor([&] { return done; }));
    }
    void printedBefore(TOrderLedger& l, const QString& token) {
        QJsonObject e = event(token);
        ASSERT_TRUE(l.Announce(&e));
        ASSERT_TRUE(l.Set(key(token), State::Printed));
    }

    FakeClock clock;
    FakeMessageBox boxes;
    QString dir = TestUtil::makeTempDir(QStringLiteral("ledger"));
    QString path = dir + QStringLiteral("/orders.db");
    QString spare = dir + QStringLiteral("/spare.db");
};
} // namespace

TEST_F(Ledger, EachOrdersFateOutlivesTheProgram) {
    {
        TOrderLedger l(path, spare);
        l.Open();
        QJsonObject a = event("tok\t1\n%41");
        EXPECT_TRUE(l.Announce(&a));
        EXPECT_EQ(a.value("ledger").toString(), key("tok\t1\n%41"));
        QJsonObject again = event("tok\t1\n%41");
        EXPECT_FALSE(l.Announce(&again)) << "an event with a record is never announced twice";
        EXPECT_TRUE(l.Set(key("tok\t1\n%41"), State::Printed));

        clock.current = clock.current.addSecs(1);
        QJsonObject b = event("tok-b");
        ASSERT_TRUE(l.Announce(&b));
        ASSERT_TRUE(l.Handed(key("tok-b"), 2, 1));
        ASSERT_TRUE(l.SpoolerJob(key("tok-b"), "Queue", 42));

        // A reprint has a record of its own, however often it comes; taking it back leaves the
        // original's.
        QJsonObject r1 = event("tok\t1\n%41", "ORDER", "direct");
        QJsonObject r2 = r1;
        ASSERT_TRUE(l.Announce(&r1));
        ASSERT_TRUE(l.Announce(&r2));
        EXPECT_NE(TOrderLedger::KeyFor(r1), TOrderLedger::KeyFor(r2));
        EXPECT_TRUE(l.Again(TOrderLedger::KeyFor(r1), "retry"));
        EXPECT_TRUE(l.Forget(TOrderLedger::KeyFor(r2)));
        l.SetLastOpen(QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
    }
    TOrderLedger l(path, spare);
    l.Open();
    // Known from the file alone, printed or on its way: the record stays as it was.
    for (const char* token : {"tok\t1\n%41", "tok-b"}) {
        QJsonObject again = event(token);
        EXPECT_FALSE(l.Announce(&again)) << token;
        EXPECT_FALSE(again.contains("ledger")) << token;
    }
    EXPECT_EQ(l.Find(key("tok\t1\n%41"))->state, State::Printed);
    const std::optional<TOrderLedger::Record> b = l.Find(key("tok-b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->state, State::Handed);
    EXPECT_EQ(std::tuple(b->copies, b->done, b->queue, b->job),
              std::tuple(2, 1, QString("Queue"), 42));
    EXPECT_EQ(b->event.value("order_type").toString(), "DELIVERY");
    const QList<TOrderLedger::Record> open = l.Unfinished();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0].token, "tok-b") << "oldest first";
    EXPECT_EQ(open[1].state, State::Waiting);
    EXPECT_EQ(open[1].event.value("type").toString(), "direct");
    EXPECT_EQ(l.LastOpen(), QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
    EXPECT_FALSE(l.Known("tok-b", "WORKING"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(Ledger, AnAnnouncementHeldForTheFetchIsKnownAtOnceAndWrittenBeforeAnythingElse) {
    // The state in the file, read on a connection of its own as the next start would.
    const auto onDisk = [&](const QString& token) -> std::optional<State> {
        std::optional<State> state;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe");
            db.setDatabaseName(path);
            QSqlQuery q(db);
            if (db.open() && q.prepare("SELECT state FROM orders WHERE key = ?")) {
                q.addBindValue(key(token));
                if (q.exec() && q.next())
                    state = State(q.value(0).toInt());
            }
        }
        QSqlDatabase::removeDatabase("probe");
        return state;
    };
    struct Case {
        const char* token;
        // What happens next; the state the file holds afterwards (none: no record).
        std::function<void(TOrderLedger&)> next;
        std::optional<State> written;
    };
    const Case cases[] = {
        {"settled", [](TOrderLedger& l) { l.Settle(); }, State::Announced},
        {"next-step", [](TOrderLedger& l) { l.Set(key("next-step"), State::Fetched); },
         State::Fetched},
        {"other-order",
         [](TOrderLedger& l) {
             QJsonObject other = event("other");
             l.Announce(&other);
         },
         State::Announced},
        {"program-ends", [](TOrderLedger&) {}, State::Announced},
        {"forgotten", [](TOrderLedger& l) { l.Forget(key("forgotten")); }, std::nullopt},
    };
    for (const Case& c : cases) {
        auto l = std::make_unique<TOrderLedger>(path, spare);
        l->Open();
        if (!l->Known("printed", "ORDER"))
            printedBefore(*l, "printed");
        QJsonObject printed = event("printed");
        EXPECT_FALSE(l->Announce(&printed, TOrderLedger::Write::WithTheFetch))
            << "known from the file";

        QJsonObject e = event(c.token);
        ASSERT_TRUE(l->Announce(&e, TOrderLedger::Write::WithTheFetch)) << c.token;
        written(*l);
        EXPECT_FALSE(onDisk(c.token)) << c.token;
        QJsonObject again = event(c.token);
        EXPECT_FALSE(l->Announce(&again)) << c.token << ": known before it is written";
        ASSERT_TRUE(l->Find(key(c.token))) << c.token;

        c.next(*l);
        written(*l);
        const bool ends = QString(c.token) == "program-ends";
        EXPECT_EQ(onDisk(c.token), ends ? std::nullopt : c.written) << c.token;
        l.reset();
        EXPECT_EQ(onDisk(c.token), c.written) << c.token << " once the program ended";
        if (QString(c.token) == "other-order") {
            EXPECT_EQ(onDisk("other"), State::Announced);
        }
    }
}

TEST_F(Ledger, RecordsPastTheWeekArePrunedAtStart) {
    {
        TOrderLedger l(path, spare);
        l.Open();
        printedBefore(l, "old");
        clock.current = clock.current.addDays(TOrderLedger::kKeepDays - 1);
        printedBefore(l, "recent");
    }
    clock.current = clock.current.addDays(2);
    TOrderLedger l(path, spare);
    l.Open();
    EXPECT_FALSE(l.Known("old", "ORDER"));
    EXPECT_TRUE(l.Known("recent", "ORDER"));
}

// The log is moved into the database while the program runs, off the commits' thread: without
// it the log would grow all day, and with SQLite's own checkpoints a commit would wait for them.
TEST_F(Ledger, TheLogIsMovedIntoTheDatabaseWhileItRuns) {
    TOrderLedger l(path, spare);
    l.Open();
    const qint64 empty = QFileInfo(path).size();
    for (int i = 0; i < TLedgerCheckpoint::kCommitsPerCheckpoint; ++i)
        printedBefore(l, QStringLiteral("tok-%1").arg(i));
    EXPECT_TRUE(TestUtil::waitFor([&] { return QFileInfo(path).size() > empty; }))
        << "the records stayed in the log";
}

// The journal of earlier versions is taken in once: whatever it holds, nothing it names prints
// again, a damaged one costs a log line and not one per line, and it is read in pieces.
TEST_F(Ledger, TheOldJournalIsTakenInOnce) {
    const QByteArray a = journalLine("tok-a"), b = journalLine("tok-b");
    const struct Case {
        const char* name;
        QByteArray content;
        QStringList known;
    } cases[] = {
        {"good lines", a + b, {"tok-a", "tok-b"}},
        {"garbage between", a + "x\ty\n" + QByteArray("\x00\x01\x02\n", 4) + b, {"tok-a", "tok-b"}},
        {"only NUL bytes", QByteArray(100000, '\0'), {}},
        {"a line longer than any record",
         a + QByteArray(20000, 'z') + "\n" + b,
         {"tok-a", "tok-b"}},
        {"a torn last line", a + b + "1\ttok-c\tOR", {"tok-a", "tok-b"}},
        {"an unknown version", "9\ttok-z\tORDER\t\t1\t2024-01-01T00:00:00Z\n" + a, {"tok-a"}},
        {"a record past the week", journalLine("tok-old", 8) + a, {"tok-a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestUtil::makeTempDir(QStringLiteral("ledger-import"));
        const QString journal = folder + QStringLiteral("/printed.log");
        ASSERT_TRUE(TestUtil::writeFile(journal, c.content));
        const int logged = int(ledgerLogLines().size());
        {
            TOrderLedger l(folder + QStringLiteral("/orders.db"), folder + QStringLiteral("/s.db"));
            l.Open({journal, folder + QStringLiteral("/none.log")});
            for (const QString& t : c.known)
                EXPECT_TRUE(l.Known(t, QStringLiteral("ORDER"))) << t.toStdString();
            EXPECT_FALSE(l.Known(QStringLiteral("tok-z"), QStringLiteral("ORDER")));
            EXPECT_FALSE(l.Known(QStringLiteral("tok-old"), QStringLiteral("ORDER")));
            EXPECT_TRUE(l.Unfinished().isEmpty());
        }
        EXPECT_EQ(ledgerLogLines().size() - logged, 1) << "one line for the whole import";
        EXPECT_FALSE(QFileInfo::exists(journal));
        EXPECT_EQ(TestUtil::readFile(journal + QStringLiteral(".imported")), c.content);
        // Imported once: the next start reads its own database only.
        TOrderLedger again(folder + QStringLiteral("/orders.db"), folder + QStringLiteral("/s.db"));
        again.Open({journal});
        for (const QString& t : c.known)
            EXPECT_TRUE(again.Known(t, QStringLiteral("ORDER"))) << t.toStdString();
        EXPECT_EQ(ledgerLogLines().size() - logged, 1);
    }
}

// Each time, what was printed before the restart is known after it, and what was recorded
// while the data folder refused it is kept in the spare; the shop is told once.
TEST_F(Ledger, DamageNeverForgetsWhatWasPrinted) {
    const struct Case {
        const char* name;
        QByteArray content; // the database file before the first start; null: none
        Damage damage;
        bool knowsEarlier; // tok-a, printed by an earlier run, is still known
        bool asideCopy;
        bool notice;
    } cases[] = {
        {"no database yet", {}, Damage::None, false, false, false},
        {"garbage in its place", QByteArray(8192, 'g'), Damage::None, false, true, false},
        {"NUL bytes in its place", QByteArray(8192, '\0'), Damage::None, false, true, false},
        {"a directory in its place", {}, Damage::Directory, false, false, true},
        {"an unreadable file", "unreadable", Damage::Unreadable, false, false, true},
        {"a full data folder", {}, Damage::Full, false, false, true},
        {"a read-only data folder", "earlier", Damage::ReadOnly, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = TestUtil::makeTempDir(QStringLiteral("ledger-data"));
        const QString db = data + QStringLiteral("/orders.db");
        const QString spareDb = TestUtil::makeTempDir(QStringLiteral("ledger-run")) +
                                QStringLiteral("/BrivantaOrder-orders.db");
        DataFolder folder(data);
        const bool needsMount = c.damage == Damage::Full || c.damage == Damage::ReadOnly;
        if (needsMount && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": needs root for a mount\n", c.name);
            continue;
        }
        QByteArray content = c.content;
        if (content == "earlier") {
            // A database of an earlier run, on the folder before it turned read-only.
            const QString made = TestUtil::makeTempDir(QStringLiteral("ledger-earlier")) +
                                 QStringLiteral("/orders.db");
            {
                TOrderLedger earlier(made, spareDb + QStringLiteral(".x"));
                earlier.Open();
                printedBefore(earlier, "tok-a");
            }
            content = TestUtil::readFile(made);
        }
        ASSERT_TRUE(folder.prepare(c.damage, db, content));
        boxes.texts.clear();
        boxes.closeNotices();
        {
            TOrderLedger first(db, spareDb);
            first.Open();
            EXPECT_EQ(first.Known(QStringLiteral("tok-a"), QStringLiteral("ORDER")),
                      c.knowsEarlier);
            for (const char* t : {"new-1", "new-2"}) {
                QJsonObject e = event(t);
                EXPECT_TRUE(first.Announce(&e));
                EXPECT_TRUE(first.Set(key(t), State::Printed));
            }
            EXPECT_EQ(first.UsesMainDatabase(), !c.notice);
        }
        EXPECT_EQ(boxes.texts.count(TOrderLedger::UnwritableNotice()), c.notice ? 1 : 0);
        EXPECT_EQ(QDir(data).entryList({QStringLiteral("orders.db.damaged-*")}).size(),
                  c.asideCopy ? 1 : 0);
        // The restart, the folder still as it was: nothing printed before prints again.
        {
            TOrderLedger again(db, spareDb);
            again.Open();
            for (const char* t : {"new-1", "new-2"})
                EXPECT_TRUE(again.Known(t, QStringLiteral("ORDER"))) << t;
            EXPECT_EQ(again.Known(QStringLiteral("tok-a"), QStringLiteral("ORDER")),
                      c.knowsEarlier);
        }
        EXPECT_EQ(QDir(data).entryList({QStringLiteral("orders.db.damaged-*")}).size(),
                  c.asideCopy ? 1 : 0)
            << "set aside once, not at every start";
        folder.release();
    }
}

TEST_F(Ledger, TheSpareMovesBackOnceTheDataFolderTakesWritesAgain) {
    ASSERT_TRUE(QDir().mkpath(path));
    {
        TOrderLedger l(path, spare);
        l.Open();
        EXPECT_FALSE(l.UsesMainDatabase());
        QJsonObject e = event("while-refused");
        ASSERT_TRUE(l.Announce(&e));
        ASSERT_TRUE(l.Handed(key("while-refused"), 1, 0));
    }
    ASSERT_TRUE(QDir().rmdir(path));
    TOrderLedger l(path, spare);
    l.Open();
    EXPECT_TRUE(l.UsesMainDatabase());
    EXPECT_FALSE(QFileInfo::exists(spare));
    const std::optional<TOrderLedger::Record> r = l.Find(key("while-refused"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, State::Handed);
    EXPECT_EQ(l.Unfinished().size(), 1);
}
