// The daily error log and the report post.
#include "common/Fakes.h"
#include "common/ReportServer.h"
#include "common/TestUtil.h"
#include "support/ErrorManager.h"
#include "support/Errors.h"
#include "support/PhoneMask.h"
#include "support/WriteFailureNote.h"

#include <QDir>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

namespace {
// The manager does not exist until a test calls use(), which lets the first test check the time
// before it. The log folder is removed in SetUp, so a file found there was written by the running
// test.
class ErrorLog : public ::testing::Test {
protected:
    void SetUp() override {
        TErrorManager::Reset();
        // One second before midnight on the last day of January: two seconds more change both the
        // day and the month in the file name.
        clock.current = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59));
        // Several levels that do not exist yet, so the log has to create them. The closing slash
        // lets day() simply append the file name.
        dir = QDir::tempPath() + "/errlog/deep/log/";
        QDir(QDir::tempPath() + "/errlog").removeRecursively();
    }
    void TearDown() override {
        TErrorManager::Reset();
        qunsetenv("BRIVANTA_EXTRA_CA");
    }
    // The variables are set before the manager is made, so it finds them however early it reads
    // them. The extra certificate is what makes the test server's connection acceptable.
    void use(const QString& reportHost = "127.0.0.1:9") {
        qputenv("BRIVANTA_REPORT_HOST", reportHost.toUtf8());
        qputenv("BRIVANTA_EXTRA_CA", ReportServer::caFile().toUtf8());
        TErrorManager::UseErrorManager();
        TErrorManager::SetPath(dir);
    }
    QByteArray day(const char* name) { return TestUtil::readFile(dir + name); }
    FakeClock clock;
    QString dir;
};
} // namespace

TEST_F(ErrorLog, NothingBeforeTheManagerExists) {
    TErrorManager::Log("early");
    TErrorManager::Send("early");
    EXPECT_FALSE(QDir(QDir::tempPath() + "/errlog").exists());
}

TEST_F(ErrorLog, OneFilePerDayCreatedWithItsFolders) {
    use();
    TErrorManager::Log("late");
    clock.current = clock.current.addSecs(2);
    TErrorManager::Log("early\nsecond line");
    EXPECT_EQ(day("20240131.log"), QByteArray("23:59:59 >> late\r\n"));
    // The line break inside the text stays a bare \n; \r\n is added once, at the end of the entry.
    EXPECT_EQ(day("20240201.log"), QByteArray("00:00:01 >> early\nsecond line\r\n"));
}

TEST_F(ErrorLog, UnwritableFolderNeverStopsTheCaller) {
    use();
    // A plain file where a parent folder is needed: no folder can be created below it, not even by
    // root.
    ASSERT_TRUE(TestUtil::writeFile(QDir::tempPath() + "/errlog/blocked", "file"));
    TErrorManager::SetPath(QDir::tempPath() + "/errlog/blocked/log");
    // The counter runs for the whole program, so the test looks at the difference. It may be 0 if
    // an earlier note already used up the minute, hence the second check on the total.
    const int before = WriteFailureNote::NotesWritten();
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(TErrorManager::Log("x"));
    // One note on standard error for the minute, however many entries are lost.
    EXPECT_LE(WriteFailureNote::NotesWritten() - before, 1);
    EXPECT_GE(WriteFailureNote::NotesWritten(), 1);
}

TEST_F(ErrorLog, EntriesFromThreadsNeverInterleave) {
    use();
    const QString text = QString(200, 'x');
    auto writer = [&] {
        for (int i = 0; i < 300; ++i)
            TErrorManager::Log(text);
    };
    std::thread a(writer), b(writer);
    a.join();
    b.join();
    // Two threads with 300 entries each give 600 lines, and splitting at \n leaves the \r on them.
    // The entries are identical, so the order of the threads does not matter, but a torn one
    // shows.
    const QList<QByteArray> lines = day("20240131.log").split('\n');
    ASSERT_EQ(lines.size(), 601); // the last piece is empty
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(lines[i], "23:59:59 >> " + text.toUtf8() + "\r");
}

TEST_F(ErrorLog, ReportPostsFiveFieldsInOrder) {
    ReportServer sink;
    use(sink.host());
    TErrorManager::Send("ShopId : s-1\r\nException ZeroDivideError: boom\r\n");
    ASSERT_EQ(sink.bodies().size(), 1);
    EXPECT_EQ(sink.paths()[0], "/api/android_exception_api/log_write.php");

    QStringList names;
    QMap<QString, QString> values;
    // Splitting at & is enough because the values are percent-encoded. The list keeps the order of
    // the fields, which the map would lose.
    for (const QByteArray& pair : sink.bodies()[0].split('&')) {
        const QString name = QString::fromUtf8(pair.left(pair.indexOf('=')));
        names << name;
        values[name] = QUrl::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
    }
    EXPECT_EQ(names, (QStringList{"package", "version", "device", "env", "log"}));
    EXPECT_EQ(values["package"], "BrivantaOrder");
    EXPECT_TRUE(values["version"].startsWith(" Ver ")) << values["version"].toStdString();
    EXPECT_EQ(values["device"], "wvUnknown");
    EXPECT_TRUE(values["env"].startsWith("OS : "));
    EXPECT_TRUE(values["env"].contains(" / Total Virtual : "));
    // The report was handed over with a closing \r\n, which is not posted.
    EXPECT_EQ(values["log"], "ShopId : s-1\r\nException ZeroDivideError: boom");

    EXPECT_EQ(
        day("20240131.log"),
        QByteArray(
            "23:59:59 >> [SendError]\r\nShopId : s-1\r\nException ZeroDivideError: boom\r\n"));
}

// The connection fails on the certificate, so no report text leaves the program. No log entry
// appears either: the [SendError] copy belongs to a post that went through.
TEST_F(ErrorLog, ReportHostWithAStrangersCertificateGetsNothing) {
    ReportServer stranger(ReportServer::Untrusted);
    use(stranger.host());
    TErrorManager::Send("ShopId : s-1\r\nException ZeroDivideError: boom\r\n");
    EXPECT_TRUE(stranger.bodies().isEmpty());
    EXPECT_FALSE(QFile::exists(dir + "20240131.log"));
}

TEST_F(ErrorLog, RefusedPostLeavesNoTrace) {
    QTcpServer closed;
    // Listening and closing again yields a port on which nothing answers, so the post is refused
    // at once.
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    use(QString("127.0.0.1:%1").arg(port));
    TErrorManager::Send("report");
    EXPECT_FALSE(QFile::exists(dir + "20240131.log"));
}

TEST(PhoneMask, PhoneNumbersAndOnlyThemAreHidden) {
    // The hard case is the last: 1010123456789 contains 01012345678, but with digits on both
    // sides, so it is not a number of its own.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"[연락처] 010-1234-5678", "[연락처] ****"},
        {"01012345678 and 02-555-0101", "**** and ****"},
        {"031-123-4567\r\n", "****\r\n"},
        // Order numbers, amounts, business numbers and dates stay.
        {"[주문번호] 20240131-0007", "[주문번호] 20240131-0007"},
        {"합계 120,000 / 123-45-67890", "합계 120,000 / 123-45-67890"},
        {"2024-01-02 12:00:00", "2024-01-02 12:00:00"},
        {"1010123456789", "1010123456789"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskPhoneNumbers(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
