/*
 * Checks IniFile against real files in a temporary folder: what a read returns for odd input,
 * which bytes a write changes, and what is left when a write is refused or killed halfway. The
 * tests share one pattern: put exact bytes in setting.ini, run one operation, then compare the
 * returned value or the whole file. Refusals are also looked for in the debug window's lines, so
 * the fixture resets that log around each test. Tables that reuse the path rewrite or remove the
 * file at the start of a row, so that no row depends on the one before.
 */
#include "common/TestUtil.h"
#include "settings/IniFile.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
// The UTF-8 byte order mark, put before the first section or before a key name.
const QByteArray Bom = "\xEF\xBB\xBF";

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestUtil::makeTempDir("ini");
        // Nothing is created at this path yet; a test that writes no file starts without one.
        path = dir + "/setting.ini";
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
    }
    void TearDown() override { TDebugWindow::Reset(); }
    QString dir;
    QString path;
};
} // namespace

TEST_F(IniFileTest, ReadsLikeTheProfileRoutines) {
    const struct {
        const char* what;
        // A QByteArray rather than a C string, because one row holds a NUL. That row passes its
        // length, 16, since the constructor would otherwise stop at the NUL and lose the A=1 line
        // after it.
        QByteArray file;
        const char* section;
        const char* key;
        // "DEF" here means the key was not found, while "" means it was found with nothing after
        // the =.
        const char* expected; // with default "DEF"
    } cases[] = {
        {"names in any case", "[set]\nshopid=7\n", "SET", "ShopId", "7"},
        {"trimmed value", "[SET]\n  ShopId \t=   7 x \t\n", "SET", "ShopId", "7 x"},
        {"blank-padded header", "[ SET ]\nA=1\n", "SET", "A", "1"},
        {"quoted value", "[SET]\nA=\"  x y \"\n", "SET", "A", "  x y "},
        {"one pair of quotes only", "[SET]\nA=\"\"x\"\"\n", "SET", "A", "\"x\""},
        {"lone quote kept", "[SET]\nA=\"x\n", "SET", "A", "\"x"},
        {"text after the first =", "[SET]\nA=b=c\n", "SET", "A", "b=c"},
        {"empty value is not the default", "[SET]\nA=\n", "SET", "A", ""},
        {"missing key", "[SET]\nB=1\n", "SET", "A", "DEF"},
        {"missing file content", "", "SET", "A", "DEF"},
        {"key of another section", "[X]\nA=1\n[SET]\nB=2\n", "SET", "A", "DEF"},
        {"key before any section", "A=1\n[SET]\n", "SET", "A", "DEF"},
        {"comment is no key", "[SET]\n;A=1\n", "SET", "A", "DEF"},
        {"first of duplicates", "[SET]\nA=1\nA=2\n", "SET", "A", "1"},
        {"section repeated later", "[SET]\nA=1\n[X]\n[set]\nB=2\n", "SET", "B", "2"},
        {"BOM and CR LF", Bom + "[SET]\r\nA=1\r\nB=2\r\n", "SET", "A", "1"},
        {"CR LF, last key", "[SET]\r\nA=1\r\nB= 2 \r\n", "SET", "B", "2"},
        {"no final line end", "[SET]\nA=1", "SET", "A", "1"},
        {"UTF-8 text", "[SET]\nName=브리반타\n", "SET", "NAME", "브리반타"},
        {"NUL inside another line", QByteArray("[SET]\nX=a\0b\nA=1\n", 16), "SET", "A", "1"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(TestUtil::writeFile(path, c.file));
        EXPECT_EQ(IniFile(path).ReadString(c.section, c.key, "DEF"), QString::fromUtf8(c.expected))
            << c.what;
    }
    // The "missing file content" row read an empty file; this covers a file that does not exist,
    // which must give the default too.
    QFile::remove(path);
    EXPECT_EQ(IniFile(path).ReadString("SET", "A", "DEF"), "DEF");
}

TEST_F(IniFileTest, IntegersAndBooleans) {
    // The value has to be an integer as a whole once trimmed: " -3 " reads as -3, while "12abc" is
    // not cut down to 12 and gives the default, as does the empty F.
    ASSERT_TRUE(TestUtil::writeFile(path, "[SET]\nA=yes\nB=2\nC=0\nD= -3 \nE=12abc\nF=\n"));
    IniFile ini(path);
    EXPECT_FALSE(ini.ReadBool("SET", "A", false)); // not an integer: the default
    EXPECT_TRUE(ini.ReadBool("SET", "A", true));
    EXPECT_TRUE(ini.ReadBool("SET", "B", false)); // any value but 0
    EXPECT_FALSE(ini.ReadBool("SET", "C", true));
    EXPECT_EQ(ini.ReadInteger("SET", "D", 5), -3);
    EXPECT_EQ(ini.ReadInteger("SET", "E", 5), 5);
    EXPECT_EQ(ini.ReadInteger("SET", "F", 5), 5);
    EXPECT_EQ(ini.ReadInteger("SET", "Missing", 5), 5);
    EXPECT_TRUE(ini.SectionExists("set"));
    EXPECT_FALSE(ini.SectionExists("ComPort"));
    // Keys come back in file order, and F is listed although its value is empty.
    EXPECT_EQ(ini.ReadSection("SET"), QStringList({"A", "B", "C", "D", "E", "F"}));
}

// Each row compares the complete file afterwards, so a lost comment, a changed line end or a moved
// blank line fails just as a wrong value does.
TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
    using Op = std::function<bool(IniFile&)>;
    // Wraps a WriteString call as an Op. The pointers are captured by value and refer to string
    // literals, so they stay valid when the row runs later.
    const auto write = [](const char* s, const char* k, const char* v) {
        return Op([=](IniFile& ini) { return ini.WriteString(s, k, v); });
    };
    const struct {
        const char* what;
        QByteArray before; // empty: no file
        Op op;
        QByteArray after;
    } cases[] = {
        {"replace in place", "; c\n[SET]\nA=1\nB=2\n[X]\nA=9\n", write("set", "a", "5"),
         "; c\n[SET]\na=5\nB=2\n[X]\nA=9\n"},
        {"append to its section", "[SET]\nA=1\n\n[X]\nB=2\n", write("SET", "C", "3"),
         "[SET]\nA=1\nC=3\n\n[X]\nB=2\n"},
        {"append after the header", "[SET]\n[X]\n", write("SET", "C", "3"), "[SET]\nC=3\n[X]\n"},
        {"append after an unterminated last line", "[SET]\nA=1", write("SET", "C", "3"),
         "[SET]\nA=1\nC=3\n"},
        {"new section at the end", "[X]\nB=2", write("SET", "C", "3"), "[X]\nB=2\n[SET]\nC=3\n"},
        {"new file", "", write("SET", "C", "3"), "[SET]\nC=3\n"},
        {"CR LF kept", "[SET]\r\nA=1\r\n", write("SET", "B", "2"), "[SET]\r\nA=1\r\nB=2\r\n"},
        {"BOM kept", Bom + "[SET]\nA=1\n", write("SET", "A", "2"), Bom + "[SET]\nA=2\n"},
        {"unknown lines kept", "garbage\n[SET]\n=x\n#A=1\nA=1 ; note\n", write("SET", "A", "2"),
         "garbage\n[SET]\n=x\n#A=1\nA=2\n"},
        {"integer", "[SET]\nA=1\n", Op([](IniFile& i) { return i.WriteInteger("SET", "A", -7); }),
         "[SET]\nA=-7\n"},
        {"boolean", "", Op([](IniFile& i) { return i.WriteBool("SET", "A", true); }),
         "[SET]\nA=1\n"},
        {"section erase", "[A]\nx=1\n[SET]\nk=1\n;c\n\n[B]\ny=2\n[set]\nz=3\n",
         Op([](IniFile& i) { return i.EraseSection("SET"); }), "[A]\nx=1\n[B]\ny=2\n"},
        {"key delete", "[SET]\nA=1\nB=2\n[X]\nA=3\n",
         Op([](IniFile& i) { return i.DeleteKey("SET", "a"); }), "[SET]\nB=2\n[X]\nA=3\n"},
        // Found by fuzzing: a name as read, starting with a byte order mark, is that name.
        {"name read back with its byte order mark", "[SET]\n" + Bom + "A=1\n", Op([](IniFile& i) {
             // Takes the key from ReadSection instead of spelling it out, so the test proves that
             // a name the class hands out can be handed back: the write must find the existing
             // line, not append a second one.
             const QString k = i.ReadSection("SET").value(0);
             return i.WriteString("SET", k, "2") && i.ReadString("SET", k, "") == "2";
         }),
         "[SET]\n" + Bom + "A=2\n"},
    };
    for (const auto& c : cases) {
        // Clears the previous row's result, so that a row with an empty "before" really starts
        // with no file.
        QFile::remove(path);
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(TestUtil::writeFile(path, c.before));
        }
        IniFile ini(path);
        EXPECT_TRUE(c.op(ini)) << c.what << ": " << ini.lastError().toStdString();
        EXPECT_EQ(TestUtil::readFile(path), c.after) << c.what;
        // Nothing but the file itself stays behind in the folder.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"setting.ini"})
            << c.what;
    }
}

// Written as given, the first row would turn one value into three lines: A=fake-1, a new section
// [Evil] and B=2 inside it. The other rows try the same through a lone CR, or use names that would
// read back as something else, such as the key "A=B".
TEST_F(IniFileTest, LineBreaksAndBadNamesAreRefused) {
    const QByteArray before = "[SET]\nA=1\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"SET", "A", "fake-1\n[Evil]\nB=2"},
        {"SET", "A", "fake-1\rB=2"},
        {"SET", "A=B", "1"},
        {"SET", "", "1"},
        {"SET", "[X]", "1"},
        {"SET]\n[X", "A", "1"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(TestUtil::writeFile(path, before));
        // Drops the lines of earlier rows, so the error found below belongs to this row.
        TDebugWindow::Clear();
        IniFile ini(path);
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.key;
        EXPECT_EQ(TestUtil::readFile(path), before) << c.key;
        const QString log = TDebugWindow::Lines().join('\n');
        EXPECT_TRUE(log.contains("WriteString err : ")) << c.key;
        EXPECT_FALSE(log.contains("fake-1")) << "the value must not be logged";
    }
}

TEST_F(IniFileTest, WriteKeepsTheFileMode) {
    ASSERT_TRUE(TestUtil::writeFile(path, "[SET]\nA=1\n"));
    // A mode other than the 0600 expected of a new file, so the check below can tell a kept mode
    // from a default one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(IniFile(path).WriteString("SET", "A", "2"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type bits that stat puts in the same field, leaving the
    // permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file holds the user's settings only.
    const QString fresh = dir + "/new.ini";
    ASSERT_TRUE(IniFile(fresh).WriteString("SET", "A", "1"));
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(IniFileTest, InterruptedWriteLeavesThePreviousFileWhole) {
    const QByteArray before = "[SET]\nA=1\nB=2\n";
    ASSERT_TRUE(TestUtil::writeFile(path, before));
    // The write runs in a child process because the hook kills whichever process runs it. The hook
    // is set after the fork, so the parent has none and its own write further down goes through.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies after the temporary file is complete and before it replaces setting.ini.
        IniFile::SetBeforeReplaceHookForTests([] { ::raise(SIGKILL); });
        // Not expected to return. If the hook were skipped, the child would exit with 0 and the
        // signal check in the parent would fail.
        IniFile(path).WriteString("SET", "A", "changed");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the hook did not run";
    EXPECT_EQ(TestUtil::readFile(path), before);
    EXPECT_EQ(IniFile(path).ReadString("SET", "A", ""), "1");

    // The next write still works and replaces the file whole.
    ASSERT_TRUE(IniFile(path).WriteString("SET", "A", "3"));
    // Whatever the killed child left in the folder must not get in the way of this write.
    EXPECT_EQ(TestUtil::readFile(path), "[SET]\nA=3\nB=2\n");
}

TEST_F(IniFileTest, BadFilesReadDefaultsAndLoseNothingOnWrite) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(20240102);
    QByteArray random(64 * 1024, '\0');
    for (char& c : random)
        c = char(rng.bounded(256));
    QByteArray big;
    big.reserve(10 * 1024 * 1024 + 64);
    // Adds headers that lack their closing bracket, named by the size so far: the first chunk,
    // [Junk0, is 212 bytes long, so the second is [Junk212.
    while (big.size() < 10 * 1024 * 1024)
        big += "[Junk" + QByteArray::number(big.size()) + "\nkey=" + random.left(200) + '\n';
    QByteArray nul(4096, '\0');
    // Swaps six NULs for six bytes, so the size stays 4096. The header does not start its line,
    // since 100 NULs stand before it.
    nul.replace(100, 6, "[SET]\n");

    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {{"random bytes", random}, {"10 MB", big}, {"NUL bytes", nul}};
    for (const auto& c : cases) {
        ASSERT_TRUE(TestUtil::writeFile(path, c.content));
        IniFile ini(path);
        EXPECT_EQ(ini.ReadString("SET", "ShopId", "DEF"), "DEF") << c.what;
        EXPECT_EQ(ini.ReadInteger("SET", "PrintCnt", 1), 1) << c.what;

        // A well-formed line after the junk is found, and a write keeps every other byte.
        const QByteArray withKey = c.content + "\n[SET]\nShopId=s1\n";
        ASSERT_TRUE(TestUtil::writeFile(path, withKey));
        // The same object read the file before it was rewritten, so it must notice the new content
        // rather than answer from what it saw first.
        EXPECT_EQ(ini.ReadString("SET", "ShopId", "DEF"), "s1") << c.what;
        ASSERT_TRUE(ini.WriteString("SET", "ShopId", "s2")) << c.what;
        const QByteArray after = TestUtil::readFile(path);
        // Compared with == inside EXPECT_TRUE, so a failure does not print 10 MB of bytes.
        EXPECT_TRUE(after == c.content + "\n[SET]\nShopId=s2\n") << c.what;
        EXPECT_EQ(ini.ReadString("SET", "ShopId", "DEF"), "s2") << c.what;
    }
}

TEST_F(IniFileTest, OversizedFileIsNeitherReadNorReplaced) {
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A valid key at the very start: "DEF" below then comes from the size, not from a missing
        // key.
        ASSERT_TRUE(f.write("[SET]\nA=1\n") > 0);
        ASSERT_TRUE(f.resize(65 * 1024 * 1024)); // sparse: cheap on disk
    }
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("SET", "A", "DEF"), "DEF");
    // Replacing a file that could not be read would lose its content, so the write has to fail and
    // leave the size as it was.
    EXPECT_FALSE(ini.WriteString("SET", "B", "2"));
    EXPECT_EQ(QFileInfo(path).size(), 65 * 1024 * 1024);
    EXPECT_TRUE(TDebugWindow::Lines().join('\n').contains("too large"));
}
