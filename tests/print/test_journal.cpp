// The print journal on disk: what it remembers across starts, how it is kept small, and what a
// damaged file does.
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "print/PrintJournal.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
class Journal : public ::testing::Test {
protected:
    TPrintJournal::Record record(const QString& token, int daysAgo = 0) {
        return {token, QStringLiteral("ORDER"), QString(), 1, clock.current.addDays(-daysAgo)};
    }
    QStringList asideFiles() const {
        return QDir(dir).entryList({QStringLiteral("printed.log.corrupt-*")}, QDir::Files);
    }

    FakeClock clock;
    QString dir = TestUtil::makeTempDir(QStringLiteral("journal"));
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
    TPrintJournal again(path);
    again.Load();
    EXPECT_EQ(again.Size(), 2);
    EXPECT_TRUE(again.Contains(QStringLiteral("tok\t1\n%41"), QStringLiteral("ORDER")));
    EXPECT_TRUE(again.Contains(QStringLiteral("tok-2"), QStringLiteral("WORKING")));
    EXPECT_FALSE(again.Contains(QStringLiteral("tok-2"), QStringLiteral("ORDER")));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(Journal, OldAndSurplusRecordsAreCompacted) {
    {
        TPrintJournal j(path);
        j.Load();
        j.Add(record(QStringLiteral("old"), TPrintJournal::kKeepDays + 1));
        j.Add(record(QStringLiteral("recent"), TPrintJournal::kKeepDays - 1));
    }
    TPrintJournal j(path);
    j.Load();
    EXPECT_FALSE(j.Contains(QStringLiteral("old"), QStringLiteral("ORDER")));
    EXPECT_TRUE(j.Contains(QStringLiteral("recent"), QStringLiteral("ORDER")));
    EXPECT_EQ(j.Size(), 1);

    for (int i = 0; i < TPrintJournal::kMaxRecords; ++i)
        j.Add(record(QStringLiteral("n%1").arg(i)));
    EXPECT_EQ(j.Size(), TPrintJournal::kMaxRecords);
    EXPECT_FALSE(j.Contains(QStringLiteral("recent"), QStringLiteral("ORDER")));
    TPrintJournal reread(path);
    reread.Load();
    EXPECT_EQ(reread.Size(), TPrintJournal::kMaxRecords);
    EXPECT_TRUE(reread.Contains(QStringLiteral("n9999"), QStringLiteral("ORDER")));
}

TEST_F(Journal, DamagedFiles) {
    const QByteArray good =
        "1\ttok-a\tORDER\t\t1\t" + clock.current.toUTC().toString(Qt::ISODate).toLatin1() + "\n";
    const struct {
        const char* name;
        QByteArray content;
        bool setAside;
        bool knowsA;
    } cases[] = {
        {"a last line cut short by a crash", good + "1\ttok-b\tOR", false, true},
        {"a line that is no record", good + "garbage\n", true, false},
        {"binary", QByteArray("\x00\x01\x02\n", 4), true, false},
        {"an unknown version", "9\ttok-a\tORDER\t\t1\t2024-01-01T00:00:00Z\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : asideFiles())
            QFile::remove(dir + QLatin1Char('/') + f);
        ASSERT_TRUE(TestUtil::writeFile(path, c.content));
        TPrintJournal j(path);
        j.Load();
        EXPECT_EQ(j.Contains(QStringLiteral("tok-a"), QStringLiteral("ORDER")), c.knowsA);
        EXPECT_EQ(asideFiles().size(), c.setAside ? 1 : 0);
        // Whatever came before, new records land in a file that reads back whole.
        EXPECT_TRUE(j.Add(record(QStringLiteral("tok-c"))));
        TPrintJournal reread(path);
        reread.Load();
        EXPECT_TRUE(reread.Contains(QStringLiteral("tok-c"), QStringLiteral("ORDER")));
        EXPECT_EQ(reread.Size(), c.knowsA ? 2 : 1);
    }
}
