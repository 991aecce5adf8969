/*
 * Runs the helper routines of Velbrook_Lib and PHP on fixed inputs and compares the results, for
 * the most part through tables whose rows show input and expected output side by side. The tests
 * share no state and can run in any order. Where a helper depends on time or shows a message, a
 * FakeClock or FakeMessageBox is created first, so that the test sets the hour and can read the
 * text. Helpers that touch files work in folders made by TestUtil.
 */
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "platform/BuildSettings.h"
#include "support/Errors.h"
#include "support/PHP.h"
#include "support/Velbrook_Lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Velbrook_Lib;

// The digits are taken out first, and the prefix and their count then decide the result. Seven
// digits are cut 3-3-1, ten 3-3-4 and eleven 3-4-4, so 0101234 becomes 010-123-4. Counts without a
// pattern of their own, such as 2 or 5, give the input back as typed. "0" already fails the prefix
// test while "01" passes it.
TEST(Helpers, FormatPhoneStepByStep) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"--", ""},                           // step 1: nothing left
        {"021234567", "021234567"},           // step 2: not a mobile prefix
        {"02-123", "02123"},                  // step 2 gives the digits without hyphens
        {"0", "0"},                           // step 2
        {"01", "01"},                         // step 4, other length: input unchanged
        {"0101", "010-1"},                    // 4
        {"010-12", "010-12"},                 // 5: unchanged
        {"0101234", "010-123-4"},             // 7
        {"0101112222", "010-111-2222"},       // 10
        {"01011112222", "010-1111-2222"},     // 11
        {"010-1111-2222", "010-1111-2222"},   // 11, already formatted
        {"010-1111-22223", "010-1111-2222"},  // step 3: 12 digits, first 13 characters
        {"0101111222233", "0101111222233"},   // step 3 on input without hyphens
        {"010111122223333", "0101111222233"}, // longer still: cut at 13
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPhone(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Helpers, DigitsOnlyAndInList) {
    EXPECT_EQ(DigitsOnly(" 010-1111-2222 "), "01011112222");
    EXPECT_EQ(DigitsOnly("a1b２3"), "13"); // full-width digits are not "0".."9"
    // The whole text must match, case included. An empty list holds nothing, not even the empty
    // text.
    EXPECT_TRUE(InList("EAbort", {"EConvertError", "EAbort"}));
    EXPECT_FALSE(InList("eabort", {"EAbort"}));
    EXPECT_FALSE(InList("", {}));
}

TEST(Helpers, SplitAndPad) {
    // Fourteen Hangul syllables and eleven Latin letters make 25 UTF-16 units but 53 bytes in
    // UTF-8, so a split that counted bytes would cut elsewhere.
    const QString t25 = QStringLiteral("가나다라마바사아자차카타파하abcdefghijk");
    ASSERT_EQ(t25.size(), 25);
    EXPECT_EQ(SplitByLength(t25, 12), QStringList({t25.left(12), t25.mid(12, 12), t25.right(1)}));
    // A text that fills its last piece exactly gets no empty piece after it.
    EXPECT_EQ(SplitByLength(t25.left(12), 12), QStringList{t25.left(12)});
    EXPECT_EQ(SplitByLength(QString(), 12), QStringList());
    // A length of 0 acts as 1, because a step of 0 would make no progress through the text.
    EXPECT_EQ(SplitByLength("abc", 0), QStringList({"a", "b", "c"})); // never loops forever

    EXPECT_EQ(PadRight("abc", 5), "abc  ");
    // Padding only adds: a text longer than the width, or a negative width, comes back whole.
    EXPECT_EQ(PadRight("abcdef", 5), "abcdef");
    EXPECT_EQ(PadRight("", 3), "   ");
    EXPECT_EQ(PadRight("abc", -1), "abc");
}

TEST(Helpers, TokensAndExplode) {
    // Tokens are counted from 0, and an index outside the text, negative or too high, gives an
    // empty text and no error.
    EXPECT_EQ(GetToken(" ", "2024-01-02 13:45:00", 1), "13:45:00");
    EXPECT_EQ(GetToken(" ", "2024-01-02 13:45:00", 0), "2024-01-02");
    EXPECT_EQ(GetToken(" ", "2024-01-02 13:45:00", 2), "");
    EXPECT_EQ(GetToken(" ", "2024-01-02 13:45:00", -1), "");
    EXPECT_EQ(GetToken(" ", "", 0), "");

    // Just one closing delimiter is swallowed: "a,b," has two pieces, but "a,b,," keeps one empty
    // third piece. By the same rule "," alone gives a single empty piece, while an empty text
    // gives none. CR LF counts as one break, and an empty delimiter leaves the text in one piece.
    const struct {
        const char* delimiter;
        const char* text;
        QStringList pieces;
    } cases[] = {
        {",", "a,b,c", {"a", "b", "c"}},
        {",", "a,,b", {"a", "", "b"}},
        {",", "a,b,", {"a", "b"}}, // a delimiter at the end gives no empty piece
        {",", "a,b,,", {"a", "b", ""}},
        {",", "", {}},
        {",", ",", {""}},
        {",", "a\r\nb,c\rd\ne", {"a", "b", "c", "d", "e"}}, // line breaks cut as well
        {"::", "x::y", {"x", "y"}},
        {"", "ab", {"ab"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PHP::explode(c.delimiter, c.text), c.pieces) << c.delimiter << " " << c.text;
}

TEST(Helpers, PhpTextRoutines) {
    // Each "a" of the input is replaced once, and the length of the result may differ from that of
    // the input.
    EXPECT_EQ(PHP::str_replace("a", "xy", "banana"), "bxynxynxy");
    EXPECT_EQ(PHP::str_replace("A", "x", "banana"), "banana"); // case-sensitive
    EXPECT_EQ(PHP::str_replace("", "x", "abc"), "abc");

    EXPECT_EQ(PHP::substr("abcdef", 2, 3), "cde");
    EXPECT_EQ(PHP::substr("abcdef", 4, 10), "ef");
    // A length of 0 means up to the end of the text, not an empty result.
    EXPECT_EQ(PHP::substr("abcdef", 2, 0), "cdef");
    EXPECT_EQ(PHP::substr("abcdef", 9, 2), "");

    EXPECT_EQ(PHP::strpos("abcabc", "ca"), 2);
    // Not found is -1 and a match at the very start is 0, so callers must compare with -1 and not
    // use the result as a truth value.
    EXPECT_EQ(PHP::strpos("abc", "x"), -1);
    EXPECT_EQ(PHP::strpos("abc", "a"), 0);
}

TEST(Helpers, SizesAndFloats) {
    // The unit changes at exact powers of 1024, and whole amounts carry no decimals. 1048575 /
    // 1024 is 1023.999, which is cut to 1023.99 and so never reads as 1024KB. GB is the last unit,
    // so 1024 GB stays in GB. A double holds all these byte counts exactly.
    const struct {
        double bytes;
        const char* text;
    } sizes[] = {
        {0, "0B"},
        {512, "512B"},
        {1023, "1023B"},
        {1024, "1KB"},
        {1536, "1.50KB"},
        {1048575, "1023.99KB"},
        {1048576, "1MB"},
        {5767168, "5.50MB"},
        {3221225472.0, "3GB"},
        {1099511627776.0, "1024GB"},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(SizeToText(s.bytes), s.text) << s.bytes;

    EXPECT_EQ(FloatText2(1.5), "1.50");
    EXPECT_EQ(FloatText2(2.345678), "2.34"); // truncated, not rounded
    EXPECT_EQ(FloatText2(2.999), "2.99");
    EXPECT_EQ(FloatText2(3), "3");
    EXPECT_EQ(FloatText2(0.1), "0.10");
    EXPECT_EQ(FloatText2(-1.25), "-1.25");
    // This value is far beyond a 64-bit integer, so cutting the decimals by way of such an integer
    // would overflow.
    EXPECT_EQ(FloatText2(1e21), "1000000000000000000000"); // no exponent form
}

TEST(Helpers, DateUsesTheClock) {
    FakeClock clock;
    // Month, day, hour, minute and second are all below ten, which makes a missing leading zero
    // show up.
    clock.current = QDateTime(QDate(2024, 1, 2), QTime(9, 5, 3));
    EXPECT_EQ(PHP::date("H:i:s"), "09:05:03");
    EXPECT_EQ(PHP::date("Y-m-d"), "2024-01-02");
    // "y" is the two-digit year and "j" the day without a leading zero; characters that are no
    // format letter here are copied as they stand.
    EXPECT_EQ(PHP::date("y/j [x]"), "24/2 [x]");
    clock.current = QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59));
    EXPECT_EQ(PHP::date("YmdHis"), "20091231235959");
    EXPECT_EQ(PHP::date("j"), "31");
}

TEST(Helpers, ServerVariables) {
    FakeMessageBox box;
    const QString root = PHP::php_server("DOCUMENT_ROOT");
    EXPECT_TRUE(root.endsWith('/'));
    EXPECT_EQ(root, QCoreApplication::applicationDirPath() + '/');
    EXPECT_EQ(PHP::php_server("PHP_SELF"), QCoreApplication::applicationFilePath());
    EXPECT_EQ(PHP::php_server("SCRIPT_FILENAME"), QCoreApplication::applicationFilePath());
    // Checked before the unknown name below, to show that the three known names raise no message.
    EXPECT_TRUE(box.texts.isEmpty());
    EXPECT_EQ(PHP::php_server("HTTP_HOST"), "");
    // An unknown name gives an empty text and one message. The text is compared letter by letter,
    // so changing it in the helper means changing it here too.
    EXPECT_EQ(box.texts, QStringList{"Unkown Command php_server:HTTP_HOST"});
}

TEST(Helpers, SystemTexts) {
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_EQ(GetWindowsName(), "wvUnknown");
    EXPECT_EQ(GetAppVersion(), " Ver " + BuildSettings::version());
    // The comparison above would accept whatever the build settings hold; this one also demands
    // four dotted numbers with nothing after them.
    EXPECT_TRUE(
        QRegularExpression("^ Ver \\d+\\.\\d+\\.\\d+\\.\\d+$").match(GetAppVersion()).hasMatch())
        << GetAppVersion().toStdString();
}

TEST(Helpers, FileSizeAndExistence) {
    const QString dir = TestUtil::makeTempDir("php-files");
    ASSERT_TRUE(TestUtil::writeFile(dir + "/five.bin", "12345"));
    EXPECT_TRUE(PHP::file_exists(dir + "/five.bin"));
    EXPECT_EQ(PHP::filesize(dir + "/five.bin"), 5);
    EXPECT_FALSE(PHP::file_exists(dir + "/missing"));
    // A missing file also has size 0, so the size alone can't tell it from an empty file.
    EXPECT_EQ(PHP::filesize(dir + "/missing"), 0);
    EXPECT_FALSE(PHP::file_exists(dir)); // a folder is not a file
}

TEST(Helpers, FileMD5KnownDigests) {
    const QString dir = TestUtil::makeTempDir("md5");
    const struct {
        QByteArray content;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {QByteArray(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString file = dir + QStringLiteral("/f%1").arg(i++);
        ASSERT_TRUE(TestUtil::writeFile(file, c.content));
        EXPECT_EQ(FileMD5(file), c.digest) << c.content.size();
    }
    // 4096 rounds of all 256 byte values make 1 MiB. Zero bytes and line breaks are among them, so
    // reading as text or stopping at a zero would change the digest.
    QByteArray binary;
    for (int n = 0; n < 4096; ++n)
        for (int b = 0; b < 256; ++b)
            binary += char(b);
    ASSERT_TRUE(TestUtil::writeFile(dir + "/bin", binary));
    EXPECT_EQ(FileMD5(dir + "/bin"), "c35cc7d8d91728a0cb052831bc4ef372");

    // A file that can't be read throws; no digest is returned that could be mistaken for that of
    // an empty file.
    EXPECT_THROW(FileMD5(dir + "/missing"), FileCreateError);
    EXPECT_THROW(FileMD5(dir), FileCreateError);
}

TEST(Helpers, ForceDirs) {
    const QString base = TestUtil::makeTempDir("force");
    const QString deep = base + "/a/b c/d";
    EXPECT_TRUE(ForceDirs(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(ForceDirs(deep + '/')); // existing, trailing separator
    EXPECT_TRUE(ForceDirs("/"));

    // Relative paths are not handled and create nothing.
    const QString cwd = QDir::currentPath();
    // The working folder belongs to the whole process. It is moved to base so that a wrongly
    // created "rel" would appear where the test looks, and is put back below for the tests that
    // follow.
    ASSERT_TRUE(QDir::setCurrent(base));
    EXPECT_FALSE(ForceDirs("rel/x"));
    EXPECT_FALSE(ForceDirs("C:\\x"));
    EXPECT_FALSE(QFileInfo::exists(base + "/rel"));
    QDir::setCurrent(cwd);

    // A file in the way is a failure, not a folder.
    ASSERT_TRUE(TestUtil::writeFile(base + "/file", "x"));
    EXPECT_FALSE(ForceDirs(base + "/file/sub"));
    EXPECT_FALSE(QFileInfo::exists(base + "/file/sub"));
}

TEST(Helpers, DeleteOldFiles) {
    FakeClock clock;
    clock.current = QDateTime::currentDateTime();
    const QString dir = TestUtil::makeTempDir("old");
    // One minute past the 14 day limit, while the next one is an hour short of it, so the two
    // files lie close on either side.
    const QDateTime old = clock.current.addDays(-14).addSecs(-60);
    const QDateTime recent = clock.current.addDays(-13).addSecs(-23 * 3600);
    const struct {
        const char* name;
        QDateTime when;
    } files[] = {{"old.log", old}, {"recent.log", recent}, {"old-noext", old}, {"old.txt", old}};
    for (const auto& f : files) {
        ASSERT_TRUE(TestUtil::writeFile(dir + '/' + f.name, "x"));
        ASSERT_TRUE(TestUtil::setModified(dir + '/' + f.name, f.when));
    }
    // The dot in the folder's name makes it match "*.*" as well, so only its being a folder keeps
    // it.
    ASSERT_TRUE(QDir(dir).mkdir("sub.d"));
    ASSERT_TRUE(TestUtil::writeFile(dir + "/sub.d/old.log", "x"));
    ASSERT_TRUE(TestUtil::setModified(dir + "/sub.d/old.log", old));

    EXPECT_EQ(DeleteOldFiles(dir + '/', 14, "*.log"), 1);
    EXPECT_FALSE(QFileInfo::exists(dir + "/old.log"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/old.txt"));

    // old.log is already gone and recent.log is too young, which leaves old-noext and old.txt to
    // be counted.
    EXPECT_EQ(DeleteOldFiles(dir, 14, "*.*"), 2); // every file, with or without an extension
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"recent.log", "sub.d"}));
    EXPECT_TRUE(QFileInfo::exists(dir + "/sub.d/old.log")); // folders are not entered

    EXPECT_EQ(DeleteOldFiles(dir, 0, "*.*"), 1); // 0 days: every file
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"sub.d"});
    EXPECT_EQ(DeleteOldFiles(dir, 0, "*.*"), 0);
    EXPECT_EQ(DeleteOldFiles(dir + "/missing", 0, "*.*"), 0);
}
