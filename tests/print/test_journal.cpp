// The print journal on disk: what it remembers across starts, how it is kept small, and what a
// damaged file does.
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "platform/IMessageBox.h"
#include "print/PrintJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace {
// What DataFolder::prepare() does to the folder before the first start. Directory puts a directory
// where the journal file belongs, Unreadable takes the permission bits off the file, and Full and
// ReadOnly mount a tmpfs, which needs root.
enum class Damage { None, Directory, Unreadable, Full, ReadOnly };

// The effective capabilities that let root read and write any file, off while it lives (they
// are per thread: the journal runs on this one), so a mode-0 file is unreadable as for a user.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        // If the capabilities cannot be read, active stays false, so the destructor does not write
        // back a set that was never filled in.
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        // The change is made on a copy, because saved has to keep the original set for the
        // destructor. Version 3 of the call spreads the capabilities over two 32-bit words, hence
        // arrays of two.
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        // Both capability numbers are below 32, so their bits sit in the first element. The
        // permitted set keeps them, which is what lets the destructor raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileOverride() {
        if (active)
            ::syscall(SYS_capset, &header, saved);
    }

private:
    // A pid of 0 means the calling thread, so the object has to be destroyed on the thread that
    // made it.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool active = false;
};

// The data folder of one case, damaged as the case says; a tmpfs of its own (root only) for a
// full or read-only one, unmounted by release().
class DataFolder {
public:
    explicit DataFolder(const QString& dir) : dir(dir) {}
    // A failed ASSERT leaves the test early; the destructor then still unmounts and gives the
    // capabilities back.
    ~DataFolder() { release(); }

    // The order is fixed: mount, write the journal, then damage it. After the damage the content
    // could no longer be written. False means the case could not be set up.
    bool prepare(Damage damage, const QString& journal, const QByteArray& content) {
        if (damage == Damage::Full || damage == Damage::ReadOnly) {
            if (::geteuid() != 0 ||
                QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir}) != 0)
                return false;
            // Set right after the mount, so release() also unmounts when a later step returns
            // false.
            mounted = true;
        }
        // A null array means no journal file at all, while an empty one that is not null would
        // create an empty file.
        if (!content.isNull() && !TestUtil::writeFile(journal, content))
            return false;
        switch (damage) {
        case Damage::Directory:
            return QDir().mkpath(journal);
        case Damage::Unreadable:
            // Taken after the journal is written and kept until release(), so both the first start
            // and the restart meet an unreadable file.
            noOverride = std::make_unique<WithoutFileOverride>();
            return QFile::setPermissions(journal, QFileDevice::Permissions());
        case Damage::Full: {
            QFile fill(dir + QStringLiteral("/fill"));
            if (!fill.open(QIODevice::WriteOnly))
                return false;
            // The tmpfs holds 64 KB, so at most sixteen of these blocks fit.
            const QByteArray block(4096, 'x');
            // The flush pushes each block out of QFile's buffer. Without it a write could succeed
            // in memory and the full disk would show too late.
            while (fill.write(block) == block.size() && fill.flush()) {
            }
            return true;
        }
        case Damage::ReadOnly:
            // Turned read-only by a remount, because the journal had to be written into the mount
            // first.
            return QProcess::execute("mount", {"-o", "remount,ro", dir}) == 0;
        case Damage::None:
            break;
        }
        return true;
    }
    void release() {
        // A second call finds no pointer and no mount and does nothing, so the destructor may
        // follow an explicit release().
        noOverride.reset();
        // The lazy unmount detaches the folder even while a journal object still has a file open
        // in it.
        if (mounted)
            QProcess::execute("umount", {"-l", dir});
        mounted = false;
    }

private:
    QString dir;
    bool mounted = false;
    std::unique_ptr<WithoutFileOverride> noOverride;
};

class Journal : public ::testing::Test {
protected:
    // The time counts back from the fake clock, so a record's age does not depend on the day the
    // test runs.
    TPrintJournal::Record record(const QString& token, int daysAgo = 0) {
        return {token, QStringLiteral("ORDER"), QString(), 1, clock.current.addDays(-daysAgo)};
    }
    QStringList asideFiles() const {
        return QDir(dir).entryList({QStringLiteral("printed.log.damaged-*")}, QDir::Files);
    }
    // One journal line as record() would describe it: version 1, token, status, an empty field,
    // the number 1 and the UTC time, parted by tabs. It is written by hand, so a change of the
    // file format has to be made here too.
    QByteArray goodLine(const char* token) const {
        return "1\t" + QByteArray(token) + "\tORDER\t\t1\t" +
               clock.current.toUTC().toString(Qt::ISODate).toLatin1() + "\n";
    }

    FakeClock clock;
    QString dir = TestUtil::makeTempDir(QStringLiteral("journal"));
    // Built from dir, which therefore has to be declared first.
    QString path = dir + QStringLiteral("/printed.log");
};
} // namespace

TEST_F(Journal, RemembersAcrossStartsByTokenAndStatus) {
    {
        TPrintJournal j(path);
        j.Load();
        // Tabs, line breaks and percent signs in a token do not break the file.
        EXPECT_TRUE(j.Add(record(QStringLiteral("tok\t1\n%41"))));
        EXPECT_TRUE(j.Add({QStringLiteral("tok-2"), QStringLiteral("WORKING"),
                           QStringLiteral("direct"), 3, clock.current}));
    }
    // The first object is gone by now, so what this one knows can only come from the file.
    TPrintJournal again(path);
    again.Load();
    EXPECT_EQ(again.Size(), 2);
    EXPECT_TRUE(again.Contains(QStringLiteral("tok\t1\n%41"), QStringLiteral("ORDER")));
    EXPECT_TRUE(again.Contains(QStringLiteral("tok-2"), QStringLiteral("WORKING")));
    // Token and status together make the key: tok-2 was added as WORKING, so it is unknown as
    // ORDER.
    EXPECT_FALSE(again.Contains(QStringLiteral("tok-2"), QStringLiteral("ORDER")));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(Journal, OldAndSurplusRecordsAreCompacted) {
    {
        TPrintJournal j(path);
        j.Load();
        // One day past the limit and one day inside it, to pin the boundary from both sides.
        j.Add(record(QStringLiteral("old"), TPrintJournal::kKeepDays + 1));
        j.Add(record(QStringLiteral("recent"), TPrintJournal::kKeepDays - 1));
    }
    TPrintJournal j(path);
    j.Load();
    EXPECT_FALSE(j.Contains(QStringLiteral("old"), QStringLiteral("ORDER")));
    EXPECT_TRUE(j.Contains(QStringLiteral("recent"), QStringLiteral("ORDER")));
    EXPECT_EQ(j.Size(), 1);

    // With "recent" already there, these make one record more than the maximum, so exactly one has
    // to go, and it must be the oldest.
    for (int i = 0; i < TPrintJournal::kMaxRecords; ++i)
        j.Add(record(QStringLiteral("n%1").arg(i)));
    EXPECT_EQ(j.Size(), TPrintJournal::kMaxRecords);
    EXPECT_FALSE(j.Contains(QStringLiteral("recent"), QStringLiteral("ORDER")));
    TPrintJournal reread(path);
    reread.Load();
    EXPECT_EQ(reread.Size(), TPrintJournal::kMaxRecords);
    // The loop ends at kMaxRecords - 1, so the name n9999 ties this line to a maximum of at least
    // 10000.
    EXPECT_TRUE(reread.Contains(QStringLiteral("n9999"), QStringLiteral("ORDER")));
}

// Each time, what was printed before the restart is known after it: a damaged file keeps its
// readable records, and a journal the data folder refuses is kept in the spare.
TEST_F(Journal, DamageNeverForgetsWhatWasPrinted) {
    const QByteArray a = goodLine("tok-a"), b = goodLine("tok-b");
    const struct Case {
        const char* name;
        QByteArray content; // the journal before the first start; null: none
        Damage damage;
        QStringList known; // read from the file at the first start
        // Whether one printed.log.damaged-* copy must lie beside the journal. A torn last line
        // does not count as damage and leaves none.
        bool damagedCopy;
        bool notice;
    } cases[] = {
        {"garbage at the end", a + b + "garbage\n", Damage::None, {"tok-a", "tok-b"}, true, false},
        {"garbage in the middle", a + "x\ty\n" + b, Damage::None, {"tok-a", "tok-b"}, true, false},
        {"binary in the middle",
         a + QByteArray("\x00\x01\x02\n", 4) + b,
         Damage::None,
         {"tok-a", "tok-b"},
         true,
         false},
        {"an unknown version",
         "9\ttok-z\tORDER\t\t1\t2024-01-01T00:00:00Z\n" + a,
         Damage::None,
         {"tok-a"},
         true,
         false},
        {"a torn last line",
         a + b + "1\ttok-c\tOR",
         Damage::None,
         {"tok-a", "tok-b"},
         false,
         false},
        {"a directory in its place", {}, Damage::Directory, {}, false, true},
        {"an unreadable file", a, Damage::Unreadable, {}, false, true},
        {"a full data folder", {}, Damage::Full, {}, false, true},
        {"a read-only data folder", a, Damage::ReadOnly, {"tok-a"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = TestUtil::makeTempDir(QStringLiteral("journal-data"));
        const QString journal = data + QStringLiteral("/printed.log");
        // The spare lies in another folder, out of reach of the damage done to the data folder.
        const QString spare = TestUtil::makeTempDir(QStringLiteral("journal-run")) +
                              QStringLiteral("/BrivantaOrder-printed.log");
        DataFolder folder(data);
        const bool needsMount = c.damage == Damage::Full || c.damage == Damage::ReadOnly;
        if (needsMount && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": needs root for a mount\n", c.name);
            // Goes on to the next case; GTEST_SKIP would end the whole test.
            continue;
        }
        ASSERT_TRUE(folder.prepare(c.damage, journal, c.content)) << c.name;
        FakeMessageBox boxes;
        {
            TPrintJournal first(journal, spare);
            first.Load();
            for (const QString& t : c.known)
                EXPECT_TRUE(first.Contains(t, QStringLiteral("ORDER"))) << t.toStdString();
            // Present in the unknown-version case alone, where a line of version 9 must not be
            // read.
            EXPECT_FALSE(first.Contains(QStringLiteral("tok-z"), QStringLiteral("ORDER")));
            EXPECT_TRUE(first.Add(record(QStringLiteral("new-1"))));
            EXPECT_TRUE(first.Add(record(QStringLiteral("new-2"))));
        }
        // Two records were added, yet the notice may appear just once.
        EXPECT_EQ(boxes.texts.count(TPrintJournal::UnwritableNotice()), c.notice ? 1 : 0);
        EXPECT_EQ(QDir(data).entryList({QStringLiteral("printed.log.damaged-*")}).size(),
                  c.damagedCopy ? 1 : 0);
        // The restart: nothing printed before it is printed again.
        TPrintJournal again(journal, spare);
        again.Load();
        for (const QString& t : c.known + QStringList{"new-1", "new-2"})
            EXPECT_TRUE(again.Contains(t, QStringLiteral("ORDER"))) << t.toStdString();
        // Garbage at the end gives 2 + 2 = 4; the unreadable file gives 0 + 2, as its old record
        // cannot be read.
        EXPECT_EQ(again.Size(), c.known.size() + 2);
        // Released after the second load, so the restart meets the same damage as the first start.
        folder.release();
        if (c.damage == Damage::None) {
            // The journal was mended in place: only good lines, and the spare was not needed.
            TPrintJournal reread(journal);
            reread.Load();
            EXPECT_EQ(reread.Size(), c.known.size() + 2);
            EXPECT_FALSE(QFileInfo::exists(spare));
            // The torn-line case began without a final line break, so this shows that the tail was
            // mended.
            EXPECT_TRUE(TestUtil::readFile(journal).endsWith('\n'));
        }
    }
}

TEST_F(Journal, TheSpareMovesIntoTheJournalOnceItCanBeWrittenAgain) {
    const QString spare = dir + QStringLiteral("/spare.log");
    // A directory under the journal's name makes the main file impossible to open.
    ASSERT_TRUE(QDir().mkpath(path));
    {
        TPrintJournal j(path, spare);
        j.Load();
        EXPECT_FALSE(j.UsesMainFile());
        EXPECT_TRUE(j.Add(record(QStringLiteral("while-refused"))));
    }
    // rmdir removes an empty directory only, so this also shows that nothing was put inside.
    ASSERT_TRUE(QDir().rmdir(path));
    // The main file now has a record of its own, so the spare has to be added to it and must not
    // replace it.
    ASSERT_TRUE(TestUtil::writeFile(path, goodLine("before")));
    TPrintJournal j(path, spare);
    j.Load();
    EXPECT_TRUE(j.UsesMainFile());
    EXPECT_FALSE(QFileInfo::exists(spare));
    // Opened without a spare, so both records must be in the main file.
    TPrintJournal reread(path);
    reread.Load();
    EXPECT_TRUE(reread.Contains(QStringLiteral("while-refused"), QStringLiteral("ORDER")));
    EXPECT_TRUE(reread.Contains(QStringLiteral("before"), QStringLiteral("ORDER")));
}
