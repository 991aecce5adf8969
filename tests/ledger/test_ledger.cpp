// The order ledger on disk: what it remembers across starts, how it is kept small, what it
// takes over from the old print journal, and what a damaged or refused data folder does.
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "ledger/LedgerCheckpoint.h"
#include "ledger/LedgerWorker.h"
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
#include <QSqlError>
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
// Drives TOrderLedger against real SQLite files in temporary folders, where closing one ledger and
// opening another on the same paths stands for a restart of the program. Orders are announced
// first, then moved on by the key announcing gave them, and the next ledger is asked what it still
// knows. The damage cases put a DataFolder in a bad state before the first start and keep it so
// through the second, with the spare database in a folder of its own. The ledger must be closed
// before its file is reopened, copied or unmounted, which is why so many ledgers live in inner
// blocks.
enum class Damage { None, Directory, Unreadable, Full, ReadOnly };

// The effective capabilities that let root read and write any file, off while it lives (they
// are per thread: the ledger runs on this one), so a mode-0 file is unreadable as for a user.
class WithoutFileOverride {
public:
    // Any failure here leaves active false, so the destructor then puts nothing back.
    WithoutFileOverride() {
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        // Both capabilities have numbers below 32 (1 and 2), so they sit in the first of the two
        // words: an effective 0x1ff becomes 0x1f9. Only the effective set is cut; the permitted
        // set stays, and without it the destructor could not raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    // Has to run on the thread that ran the constructor, as the header names the calling thread
    // and no other.
    ~WithoutFileOverride() {
        if (active)
            ::syscall(SYS_capset, &header, saved);
    }

private:
    // Pid 0 means the calling thread. Version 3 of the interface carries 64 capability bits as two
    // structures, hence the arrays of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    // True only between a successful drop and its restoring.
    bool active = false;
};

// The data folder of one case, damaged as the case says; a tmpfs of its own (root only) for a
// full or read-only one, unmounted by release().
class DataFolder {
public:
    explicit DataFolder(const QString& dir) : dir(dir) {}
    // Covers the ways out of a case that skip the explicit release(): a failed ASSERT returns from
    // the test at once, and a mount left behind would outlive the process.
    ~DataFolder() { release(); }

    // The order matters: the mount comes first, so the file lands on the tmpfs and not hidden
    // beneath it, and the damage comes last, since a read-only or full folder would no longer take
    // the file. False means the case could not be set up.
    bool prepare(Damage damage, const QString& file, const QByteArray& content) {
        if (damage == Damage::Full || damage == Damage::ReadOnly) {
            if (::geteuid() != 0 ||
                QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir}) != 0)
                return false;
            // Set only once the mount has succeeded, so release() never unmounts a folder that was
            // not mounted here.
            mounted = true;
        }
        // Null and empty differ: null content means there is no file at all, while an empty but
        // non-null array would create one of zero bytes.
        if (!content.isNull() && !TestUtil::writeFile(file, content))
            return false;
        switch (damage) {
        case Damage::Directory:
            // A directory under the database's own name: the path exists but cannot be opened as a
            // file.
            return QDir().mkpath(file);
        case Damage::Unreadable:
            // Mode 0 alone would not stop root, so the override goes as well. It stays off until
            // release(), and the ledgers of the case have to run in between.
            noOverride = std::make_unique<WithoutFileOverride>();
            return QFile::setPermissions(file, QFileDevice::Permissions());
        case Damage::Full: {
            QFile fill(dir + QStringLiteral("/fill"));
            if (!fill.open(QIODevice::WriteOnly))
                return false;
            const QByteArray block(4096, 'x');
            // The flush is part of the test: QFile buffers, so a write can report success before
            // the disk has refused it. The 64k mount holds at most sixteen of these 4096-byte
            // blocks, so the loop ends soon.
            while (fill.write(block) == block.size() && fill.flush()) {
            }
            return true;
        }
        case Damage::ReadOnly:
            // Remounting keeps what is on the tmpfs, so the database written above is still there
            // to be read.
            return QProcess::execute("mount", {"-o", "remount,ro", dir}) == 0;
        case Damage::None:
            break;
        }
        return true;
    }
    // Can be called twice: the second call finds no override and no mount and does nothing, so the
    // destructor may follow an explicit call. The lazy unmount (-l) detaches the folder even if
    // something still holds a file open on it.
    void release() {
        noOverride.reset();
        if (mounted)
            QProcess::execute("umount", {"-l", dir});
        mounted = false;
    }

private:
    QString dir;
    bool mounted = false;
    // Null except in the unreadable case; its lifetime is the time the capabilities are off.
    std::unique_ptr<WithoutFileOverride> noOverride;
};

using State = TOrderLedger::State;

// The defaults make an original order; the tests pass the type "direct" for a reprint, which gets
// a key of its own on every announcement.
QJsonObject event(const QString& token, const QString& status = QStringLiteral("ORDER"),
                  const QString& type = QStringLiteral("order")) {
    return {{"token", token}, {"status", status}, {"type", type}, {"order_type", "DELIVERY"}};
}

// The key an original order gets, e.g. "tok-b\nORDER"; Announce() writes the same text into the
// event's "ledger" field. Reprints do not follow this form, so their keys are taken from KeyFor().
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
    // The state in the file, read on a connection of its own as the next start would.
    static std::optional<State> stateOnDisk(const QString& file, const QString& token) {
        std::optional<State> state;
        onConnection(file, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (q.prepare("SELECT state FROM orders WHERE key = ?")) {
                q.addBindValue(key(token));
                if (q.exec() && q.next())
                    state = State(q.value(0).toInt());
            }
        });
        return state;
    }
    // Runs use on a connection of the test's own to file, closed afterwards.
    static void onConnection(const QString& file, const std::function<void(QSqlDatabase&)>& use) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe");
            db.setDatabaseName(file);
            if (db.open())
                use(db);
        }
        QSqlDatabase::removeDatabase("probe");
    }
    static qint64 scalar(const QString& file, const QString& sql) {
        qint64 value = -1;
        onConnection(file, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0).toLongLong();
        });
        return value;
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

    // Tests move time by changing current; nothing here waits for real days to pass.
    FakeClock clock;
    FakeMessageBox boxes;
    QString dir = TestUtil::makeTempDir(QStringLiteral("ledger"));
    QString path = dir + QStringLiteral("/orders.db");
    // The second path given to each ledger, where it records while the main database cannot be
    // used.
    QString spare = dir + QStringLiteral("/spare.db");
};
} // namespace

TEST_F(Ledger, EachOrdersFateOutlivesTheProgram) {
    {
        TOrderLedger l(path, spare);
        l.Open();
        // Tab, newline and percent sign on purpose: the newline also separates token from status
        // in the key, and the tab separates fields in the old journal, so a token holding them
        // must still come back whole.
        QJsonObject a = event("tok\t1\n%41");
        EXPECT_TRUE(l.Announce(&a));
        EXPECT_EQ(a.value("ledger").toString(), key("tok\t1\n%41"));
        QJsonObject again = event("tok\t1\n%41");
        EXPECT_FALSE(l.Announce(&again)) << "an event with a record is never announced twice";
        EXPECT_TRUE(l.Set(key("tok\t1\n%41"), State::Printed));

        clock.current = clock.current.addSecs(1);
        QJsonObject b = event("tok-b");
        ASSERT_TRUE(l.Announce(&b));
        // Two copies, one of them done. SpoolerJob() then adds queue and job, and the check after
        // the restart wants all four values, so the second call must not wipe the first one's.
        ASSERT_TRUE(l.Handed(key("tok-b"), 2, 1));
        ASSERT_TRUE(l.SpoolerJob(key("tok-b"), "Queue", 42));

        // A reprint has a record of its own, however often it comes; taking it back leaves the
        // original's.
        QJsonObject r1 = event("tok\t1\n%41", "ORDER", "direct");
        // Copied before the first Announce(), which writes into the event it is given. Both
        // therefore go in with the same content and still have to come out with different keys.
        QJsonObject r2 = r1;
        ASSERT_TRUE(l.Announce(&r1));
        ASSERT_TRUE(l.Announce(&r2));
        EXPECT_NE(TOrderLedger::KeyFor(r1), TOrderLedger::KeyFor(r2));
        // Puts the reprint back to Waiting, the state expected of it after the restart.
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
        // A refused event is left without the "ledger" field, so it carries no key that could be
        // taken for a fresh record's.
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
    // Four records were made: the original is printed and the second reprint forgotten, which
    // leaves tok-b and the first reprint.
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0].token, "tok-b") << "oldest first";
    EXPECT_EQ(open[1].state, State::Waiting);
    EXPECT_EQ(open[1].event.value("type").toString(), "direct");
    // Read after this run's own Open(), which must not have replaced the time stored by the run
    // before.
    EXPECT_EQ(l.LastOpen(), QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
    // Records are kept by token and status together, so the same token under another status is
    // unknown.
    EXPECT_FALSE(l.Known("tok-b", "WORKING"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(Ledger, AnAnnouncementHeldForTheFetchIsKnownAtOnceAndWrittenBeforeAnythingElse) {
    const auto onDisk = [&](const QString& token) { return stateOnDisk(path, token); };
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
        // With the two days added below, "old" is kKeepDays + 1 days old at the second start and
        // "recent" only 2, one on each side of the limit.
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
    // Size of a database without orders. New records go to the log beside it, so this file grows
    // only once the log has been moved in.
    const qint64 empty = QFileInfo(path).size();
    // Each round announces an order and sets its state, which gives at least one commit per round
    // and so enough to reach the threshold.
    for (int i = 0; i < TLedgerCheckpoint::kCommitsPerCheckpoint; ++i)
        printedBefore(l, QStringLiteral("tok-%1").arg(i));
    // Polled, because the move happens on another thread. The ledger has to stay open meanwhile:
    // SQLite moves the log in by itself when the last connection closes, and the test would then
    // prove nothing.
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
        // Tokens that must be known after the import. An empty list still demands the single log
        // line and the renamed file.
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
        // Each case has its own folder for journal and database, but the log is shared by all of
        // them, hence the count taken below before the ledger opens.
        const QString folder = TestUtil::makeTempDir(QStringLiteral("ledger-import"));
        const QString journal = folder + QStringLiteral("/printed.log");
        ASSERT_TRUE(TestUtil::writeFile(journal, c.content));
        const int logged = int(ledgerLogLines().size());
        {
            TOrderLedger l(folder + QStringLiteral("/orders.db"), folder + QStringLiteral("/s.db"));
            // The second journal does not exist. That is no error: it costs no log line of its
            // own, as the count below shows.
            l.Open({journal, folder + QStringLiteral("/none.log")});
            for (const QString& t : c.known)
                EXPECT_TRUE(l.Known(t, QStringLiteral("ORDER"))) << t.toStdString();
            EXPECT_FALSE(l.Known(QStringLiteral("tok-z"), QStringLiteral("ORDER")));
            EXPECT_FALSE(l.Known(QStringLiteral("tok-old"), QStringLiteral("ORDER")));
            // Journal entries come in as finished orders; one taken in as unfinished would be
            // offered for printing again.
            EXPECT_TRUE(l.Unfinished().isEmpty());
        }
        EXPECT_EQ(ledgerLogLines().size() - logged, 1) << "one line for the whole import";
        EXPECT_FALSE(QFileInfo::exists(journal));
        // The journal is renamed with its bytes untouched, damaged ones included.
        EXPECT_EQ(TestUtil::readFile(journal + QStringLiteral(".imported")), c.content);
        // Imported once: the next start reads its own database only.
        TOrderLedger again(folder + QStringLiteral("/orders.db"), folder + QStringLiteral("/s.db"));
        // Given the old path again, where no file is left: no second import, no further log line,
        // and the tokens now come from the database.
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
        // The damaged file is kept beside the new database as orders.db.damaged-* instead of being
        // overwritten.
        bool asideCopy;
        // The shop is told exactly when the ledger had to go to the spare. Garbage in the
        // database's place is no such case: it is set aside and a new main database takes over.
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
        // Outside the damaged folder, so the mount, the full disk or the read-only state cannot
        // reach the spare too.
        const QString spareDb = TestUtil::makeTempDir(QStringLiteral("ledger-run")) +
                                QStringLiteral("/BrivantaOrder-orders.db");
        DataFolder folder(data);
        const bool needsMount = c.damage == Damage::Full || c.damage == Damage::ReadOnly;
        // Checked here because prepare() would return false without root, and the ASSERT on it
        // would end the whole test along with the remaining cases.
        if (needsMount && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": needs root for a mount\n", c.name);
            continue;
        }
        QByteArray content = c.content;
        // A marker, not file content: it is replaced by the bytes of a real database.
        if (content == "earlier") {
            // A database of an earlier run, on the folder before it turned read-only.
            const QString made = TestUtil::makeTempDir(QStringLiteral("ledger-earlier")) +
                                 QStringLiteral("/orders.db");
            {
                TOrderLedger earlier(made, spareDb + QStringLiteral(".x"));
                earlier.Open();
                printedBefore(earlier, "tok-a");
            }
            // Read only after the block above has closed the ledger, when SQLite has moved its log
            // into the file; this one file then carries tok-a by itself.
            content = TestUtil::readFile(made);
        }
        ASSERT_TRUE(folder.prepare(c.damage, db, content));
        // The boxes serve all cases, so notices left from the case before would be counted again.
        boxes.texts.clear();
        boxes.closeNotices();
        {
            TOrderLedger first(db, spareDb);
            first.Open();
            // On the read-only folder the old records are still read from the main database,
            // although new ones go to the spare.
            EXPECT_EQ(first.Known(QStringLiteral("tok-a"), QStringLiteral("ORDER")),
                      c.knowsEarlier);
            for (const char* t : {"new-1", "new-2"}) {
                QJsonObject e = event(t);
                EXPECT_TRUE(first.Announce(&e));
                EXPECT_TRUE(first.Set(key(t), State::Printed));
            }
            EXPECT_EQ(first.UsesMainDatabase(), !c.notice);
        }
        // Four calls had something to record by now, yet a single notice is allowed. Counted
        // before the restart, so a notice from the second start plays no part.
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
        // Both ledgers are closed here, so no database is open on the folder when it is unmounted.
        folder.release();
    }
}

TEST_F(Ledger, TheSpareMovesBackOnceTheDataFolderTakesWritesAgain) {
    // A directory in the database's place makes the main path unusable without needing root.
    ASSERT_TRUE(QDir().mkpath(path));
    {
        TOrderLedger l(path, spare);
        l.Open();
        EXPECT_FALSE(l.UsesMainDatabase());
        QJsonObject e = event("while-refused");
        ASSERT_TRUE(l.Announce(&e));
        ASSERT_TRUE(l.Handed(key("while-refused"), 1, 0));
    }
    // rmdir only removes an empty directory, so this also shows that the refused ledger left
    // nothing inside it.
    ASSERT_TRUE(QDir().rmdir(path));
    TOrderLedger l(path, spare);
    l.Open();
    EXPECT_TRUE(l.UsesMainDatabase());
    // The spare must be gone after the move; if it stayed, a later start could take it in once
    // more.
    EXPECT_FALSE(QFileInfo::exists(spare));
    const std::optional<TOrderLedger::Record> r = l.Find(key("while-refused"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, State::Handed);
    // Exactly one: moved over, not lost and not doubled.
    EXPECT_EQ(l.Unfinished().size(), 1);
}

// A data folder that refuses a write for a while: another program holding the database's write
// lock, or a full disk. The steps meanwhile go to the spare; the first step after it takes
// writes again goes to the data folder, with the spare's records merged back. A lock is no
// matter for the shop; a full disk is told once.
TEST_F(Ledger, ARefusedWriteGoesBackToTheDataFolderOnceItTakesWrites) {
    enum class Refusal { Lock, Full };
    const struct Case {
        const char* name;
        Refusal refusal;
        int notices;
    } cases[] = {{"another program holds the lock", Refusal::Lock, 0},
                 {"the disk is full", Refusal::Full, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = TestUtil::makeTempDir(QStringLiteral("ledger-refuse"));
        const QString db = data + QStringLiteral("/orders.db");
        const QString spareDb = TestUtil::makeTempDir(QStringLiteral("ledger-refuse-run")) +
                                QStringLiteral("/BrivantaOrder-orders.db");
        bool mounted = false;
        if (c.refusal == Refusal::Full) {
            if (::geteuid() != 0 || QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=512k",
                                                                "tmpfs", data}) != 0) {
                std::fprintf(stderr, "skipped \"%s\": needs root for a mount\n", c.name);
                continue;
            }
            mounted = true;
        }
        boxes.texts.clear();
        boxes.closeNotices();
        {
            TOrderLedger l(db, spareDb);
            l.Open();
            printedBefore(l, "before");
            written(l);
            QSqlDatabase holder;
            if (c.refusal == Refusal::Lock) {
                holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
                holder.setDatabaseName(db);
                ASSERT_TRUE(holder.open());
                ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
            } else {
                QFile fill(data + QStringLiteral("/fill"));
                ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
                const QByteArray block(4096, 'x');
                while (fill.write(block) == block.size() && fill.flush()) {
                }
            }
            for (const char* t : {"during-1", "during-2"}) {
                QJsonObject e = event(t);
                ASSERT_TRUE(l.Announce(&e));
                EXPECT_TRUE(l.Handed(key(t), 1, 0));
                EXPECT_TRUE(l.Set(key(t), State::Printed));
            }
            written(l);
            EXPECT_FALSE(l.UsesMainDatabase());
            EXPECT_TRUE(QFileInfo::exists(spareDb));
            EXPECT_EQ(stateOnDisk(spareDb, "during-2"), State::Printed);
            EXPECT_TRUE(l.Known("during-1", "ORDER"));

            if (c.refusal == Refusal::Lock) {
                QSqlQuery(holder).exec("ROLLBACK");
                holder.close();
                holder = QSqlDatabase();
                QSqlDatabase::removeDatabase("holder");
            } else {
                ASSERT_TRUE(QFile::remove(data + QStringLiteral("/fill")));
            }
            printedBefore(l, "after");
            written(l);
            EXPECT_TRUE(l.UsesMainDatabase());
            EXPECT_FALSE(QFileInfo::exists(spareDb)) << "the spare was not merged back";
            for (const char* t : {"before", "during-1", "during-2", "after"})
                EXPECT_EQ(stateOnDisk(db, t), State::Printed) << t;
        }
        EXPECT_EQ(boxes.texts.count(TOrderLedger::UnwritableNotice()), c.notices);
        if (mounted)
            QProcess::execute("umount", {"-l", data});
    }
}

// A file with many records past the week: the start reads the week's records at once, and the
// old ones go in small steps afterwards while orders go on, the file giving back their space:
// one of an earlier version is made to give space back once, one of this version a few pages at
// a time.
TEST_F(Ledger, RecordsPastTheWeekGoInStepsAndTheFileGivesItsSpaceBack) {
    const struct Case {
        const char* name;
        bool earlierVersion;
    } cases[] = {{"a file of an earlier version", true}, {"a file of this version", false}};
    const int old = 3 * TLedgerWorker::kPruneBatch + 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestUtil::makeTempDir(QStringLiteral("ledger-prune"));
        const QString db = folder + QStringLiteral("/orders.db");
        if (!c.earlierVersion) {
            TOrderLedger made(db, folder + QStringLiteral("/s.db"));
            made.Open();
            ASSERT_TRUE(made.Ready() || (made.Unfinished(), made.Ready()));
        }
        const qint64 now = clock.current.toMSecsSinceEpoch();
        onConnection(db, [&](QSqlDatabase& d) {
            QSqlQuery q(d);
            q.exec("PRAGMA journal_mode=WAL");
            q.exec("CREATE TABLE IF NOT EXISTS orders(key TEXT PRIMARY KEY, token TEXT, status "
                   "TEXT, type TEXT, state INTEGER NOT NULL, reason TEXT, copies INTEGER, done "
                   "INTEGER, queue TEXT, job INTEGER, event TEXT, created INTEGER NOT NULL, "
                   "updated INTEGER NOT NULL)");
            q.exec("CREATE INDEX IF NOT EXISTS orders_state ON orders(state)");
            d.transaction();
            q.prepare("INSERT INTO orders VALUES(?, ?, 'ORDER', 'order', 4, '', 1, 1, '', 0, ?, "
                      "?, ?)");
            for (int i = 0; i <= old; ++i) {
                // The last one is of yesterday.
                const QString token = i < old ? QStringLiteral("old-%1").arg(i) : "recent";
                const qint64 at =
                    i < old ? now - 8LL * 24 * 3600 * 1000 + i : now - 24 * 3600 * 1000;
                q.addBindValue(key(token));
                q.addBindValue(token);
                q.addBindValue(QString(200, 'e'));
                q.addBindValue(at);
                q.addBindValue(at);
                q.exec();
            }
            d.commit();
            q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        });
        const qint64 before = QFileInfo(db).size();
        const int logged = int(ledgerLogLines().size());

        TOrderLedger l(db, folder + QStringLiteral("/s.db"));
        l.Open();
        EXPECT_TRUE(l.Known("recent", "ORDER"));
        EXPECT_FALSE(l.Known("old-0", "ORDER"));
        printedBefore(l, "while-pruned");
        EXPECT_TRUE(TestUtil::waitFor(
            [&] { return scalar(db, "SELECT count(*) FROM orders WHERE token LIKE 'old-%'") == 0; },
            20000));
        EXPECT_TRUE(TestUtil::waitFor([&] { return QFileInfo(db).size() < before / 4; }, 20000))
            << QFileInfo(db).size() << " bytes of " << before;
        EXPECT_EQ(scalar(db, "PRAGMA auto_vacuum"), 2) << "incremental";
        written(l);
        for (const char* t : {"recent", "while-pruned"})
            EXPECT_EQ(stateOnDisk(db, t), State::Printed) << t;
        EXPECT_TRUE(ledgerLogLines().mid(logged).join('\n').contains(
            QStringLiteral("%1 record(s) past the week pruned").arg(old)))
            << ledgerLogLines().mid(logged).join('\n').toStdString();
    }
}

// A power cut loses what the disk was not told to keep: the end of the log. A printed order's
// step is in the database file itself once written, so only the order then in flight (its
// steps after the last printed one) may print again.
TEST_F(Ledger, APrintedOrderOutlivesTheLossOfTheLogsEnd) {
    const struct Case {
        const char* name;
        double kept;
    } cases[] = {{"the last quarter cut off", 0.75}, {"the whole log lost", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestUtil::makeTempDir(QStringLiteral("ledger-cut"));
        const QString db = folder + QStringLiteral("/orders.db");
        TOrderLedger l(db, folder + QStringLiteral("/s.db"));
        l.Open();
        for (int i = 0; i < 20; ++i)
            printedBefore(l, QStringLiteral("printed-%1").arg(i));
        QJsonObject e = event("in-flight");
        ASSERT_TRUE(l.Announce(&e));
        ASSERT_TRUE(l.Handed(key("in-flight"), 1, 0));
        written(l);

        // The files as the cut leaves them, in a folder of their own.
        const QString cut = TestUtil::makeTempDir(QStringLiteral("ledger-cut-after")) +
                            QStringLiteral("/orders.db");
        ASSERT_TRUE(QFile::copy(db, cut));
        const QByteArray log = TestUtil::readFile(db + QStringLiteral("-wal"));
        ASSERT_TRUE(TestUtil::writeFile(cut + QStringLiteral("-wal"),
                                        log.left(qsizetype(log.size() * c.kept))));
        TOrderLedger after(cut, cut + QStringLiteral(".spare"));
        after.Open();
        for (int i = 0; i < 20; ++i) {
            const std::optional<TOrderLedger::Record> r =
                after.Find(key(QStringLiteral("printed-%1").arg(i)));
            ASSERT_TRUE(r) << i;
            EXPECT_EQ(r->state, State::Printed) << i;
        }
        // The order in flight prints again, or is not known and comes by the catch-up.
        const QList<TOrderLedger::Record> open = after.Unfinished();
        EXPECT_LE(open.size(), 1);
    }
}
