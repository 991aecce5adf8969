/*
 * Exercises the settings functions against real files: tests put a settings file, key file or
 * autostart entry where Paths and AutoStartEntry point, call the functions, then compare the
 * returned values with the bytes and file modes left on disk. The fixture deletes those same
 * places before a test starts, so the run needs Paths to resolve to folders whose content may be
 * lost. Traces collected by TDebugWindow are shared state as well: they show that failures are
 * reported and that codes stay out of the log.
 */
#include "common/TestUtil.h"
#include "platform/AutoStartEntry.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"
#include "settings/ProtectedValue.h"
#include "settings/SettingsStore.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace SettingsStore;

namespace {
// Obviously fake codes; compared with EXPECT_TRUE so a failure never prints them.
const QString FakeSms = QStringLiteral("0000");
const QString FakeAuth = QStringLiteral("fake-auth-code-for-tests");
const QString FakeAuthSub = QStringLiteral("fake-sub-code-for-tests");

// Gives the permission bits, with the set-id and sticky bits, so a stray special bit fails a
// comparison too. A path that cannot be examined gives 0, which matches none of the modes expected
// here. Links are followed.
mode_t modeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Cleaning happens before the test rather than after it, so what an aborted run left behind
    // cannot change the result. QFile::remove does not delete a folder, so a test that puts one at
    // the entry's path has to remove it itself.
    void SetUp() override {
        QDir(Paths::DataDir()).removeRecursively();
        QFile::remove(Paths::KeyFile());
        QFile::remove(AutoStartEntry::path());
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
    }
    void TearDown() override { TDebugWindow::Reset(); }

    // ASSERT_TRUE returns from the function it stands in, so this helper must stay void, and a
    // failed write marks the test as failed without ending the test's own body.
    static void writeIni(const QByteArray& content) {
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), content));
    }

    // The record an empty or unreadable file gives (before the service query).
    static TShop defaults(bool withSounds) {
        // Fields not named here keep what a fresh TShop holds. A new setting whose default differs
        // from that must be added here, or the comparisons of whole records fail. Without sounds,
        // the repeat and the three paths stay as constructed, since ReadShop(false) leaves them
        // alone.
        TShop s;
        s.isAdmin = true;
        s.IconTop = true;
        if (withSounds) {
            s.Sound_Repeat = 2;
            s.SoundFile_D = s.SoundFile_T = s.SoundFile_S = Paths::DataDir() + "/sound.wav";
        }
        return s;
    }
};
} // namespace

TEST_F(SettingsStoreTest, EmptyOrMissingFileGivesTheDefaults) {
    // The missing file has to come first: SetUp has just removed it, and the second pass creates
    // it empty.
    for (const bool exists : {false, true}) {
        if (exists)
            writeIni("");
        EXPECT_EQ(ReadShop(true), defaults(true)) << exists;
        EXPECT_EQ(ReadShop(false), defaults(false)) << exists;
        // The first number is PrintCnt and the last PrintOrigin, so with no keys one copy is
        // printed and the origin flag is on.
        EXPECT_EQ(GetPrintInfo(), (TPrintInfo{1, 0, 0, 1})) << exists;
    }
    EXPECT_EQ(TestUtil::readFile(Paths::SettingIni()), ""); // reading writes nothing
}

TEST_F(SettingsStoreTest, ReadsTheFileKeys) {
    writeIni("[SET]\nLoginPhone=010-1111-2222\nShopId=s1\nShopIdSub=sub1\nAutoLogin=1\n"
             "isAdmin=0\nIconTop=0\nPrinterName=ttyUSB0\nPrintCnt=2\nPrintType=1\n"
             "PrintTime=1\nPrintOrigin=0\n");
    const TShop s = ReadShop(true);
    EXPECT_EQ(s.LoginPhone, "010-1111-2222");
    EXPECT_EQ(s.ShopId, "s1");
    EXPECT_EQ(s.ShopIdSub, "sub1");
    EXPECT_TRUE(s.AutoLogin);
    EXPECT_FALSE(s.isAdmin);
    EXPECT_FALSE(s.IconTop);
    EXPECT_EQ(s.PrinterName, "ttyUSB0");
    EXPECT_EQ(GetPrintInfo(), (TPrintInfo{2, 1, 1, 0}));

    // A caller's record is replaced only as a whole.
    TPrintInfo info{9, 9, 9, 9};
    // The nines occur neither in the file nor in the defaults, so a member left unwritten would
    // show.
    GetPrintInfo(info);
    EXPECT_EQ(info, (TPrintInfo{2, 1, 1, 0}));
}

TEST_F(SettingsStoreTest, BooleansThatAreNoIntegersReadTheirDefault) {
    // "yes" and "no" are both rejected as numbers. isAdmin and IconTop come out true because that
    // is their default, which IconTop=no makes visible; AutoLogin=yes falls back to false.
    writeIni("[SET]\nAutoLogin=yes\nisAdmin=yes\nIconTop=no\n");
    const TShop s = ReadShop(false);
    EXPECT_FALSE(s.AutoLogin);
    EXPECT_TRUE(s.isAdmin);
    EXPECT_TRUE(s.IconTop);
}

TEST_F(SettingsStoreTest, PrinterNameMigratesFromTheSerialSection) {
    const QByteArray old = "[SET]\nShopId=s1\n[ComPort]\nPort=COM3\nBaudRate=9600\n";
    writeIni(old);
    // This read also writes: with no PrinterName in the file, the value of Port is copied into
    // [SET].
    EXPECT_EQ(ReadShop(false).PrinterName, "COM3");
    EXPECT_EQ(IniFile(Paths::SettingIni()).ReadString("SET", "PrinterName", ""), "COM3");
    // The new key goes at the end of its own section, before [ComPort], and the old section is
    // kept whole.
    EXPECT_EQ(TestUtil::readFile(Paths::SettingIni()),
              "[SET]\nShopId=s1\nPrinterName=COM3\n[ComPort]\nPort=COM3\nBaudRate=9600\n");

    // A PrinterName that is already there wins over Port, so there is nothing to copy and the file
    // must stay identical byte for byte.
    const QByteArray set = "[SET]\nPrinterName=Receipt\n[ComPort]\nPort=ttyS0\n";
    writeIni(set);
    EXPECT_EQ(ReadShop(true).PrinterName, "Receipt");
    EXPECT_EQ(TestUtil::readFile(Paths::SettingIni()), set); // left unchanged
}

TEST_F(SettingsStoreTest, SoundFiles) {
    const QString data = Paths::DataDir();
    // A missing number gives the plain sound.wav, 2, 3 and 7 are put into the name, and 0, 9 and
    // -1 give an empty path. Repeat 0 selects the "once_" files. In the second case Sound_Repeat=0
    // and SoundFile_S=3 give once_sound3.wav, while the absent D and T give once_sound.wav. A
    // missing Sound_Repeat reads as 2.
    const struct {
        QByteArray set;
        QString d, t, s;
        int repeat;
    } cases[] = {
        {"SoundFile_T=0\nSoundFile_D=9\n", "", "", data + "/sound.wav", 2},
        {"Sound_Repeat=0\nSoundFile_S=3\n", data + "/once_sound.wav", data + "/once_sound.wav",
         data + "/once_sound3.wav", 0},
        {"Sound_Repeat=1\nSoundFile_S=3\nSoundFile_D=7\n", data + "/sound7.wav",
         data + "/sound.wav", data + "/sound3.wav", 1},
        {"Sound_Repeat=2\nSoundFile_S=3\nSoundFile_T=-1\n", data + "/sound.wav", "",
         data + "/sound3.wav", 2},
    };
    for (const auto& c : cases) {
        writeIni("[SET]\n" + c.set);
        const TShop s = ReadShop(true);
        EXPECT_EQ(s.SoundFile_D, c.d) << c.set.constData();
        EXPECT_EQ(s.SoundFile_T, c.t) << c.set.constData();
        EXPECT_EQ(s.SoundFile_S, c.s) << c.set.constData();
        EXPECT_EQ(s.Sound_Repeat, c.repeat) << c.set.constData();
    }
    // The second argument is the repeat: 0 takes the "once_" file, and 5 the ordinary one just as
    // 1 and 2 do.
    EXPECT_EQ(GetSoundFile(2, 0), data + "/once_sound2.wav");
    EXPECT_EQ(GetSoundFile(2, 5), data + "/sound2.wav");
    EXPECT_EQ(GetSoundFile(0, 2), "");
    // 8 is the first number past the range, as 7 still gives a file in the cases above.
    EXPECT_EQ(GetSoundFile(8, 0), "");
}

TEST_F(SettingsStoreTest, ProtectedCredentials) {
    writeIni("[SET]\nLoginPhone=010-1111-2222\n");
    // SetUp removed the key file, so the first of these writes has to create the key, and the
    // later ones must reuse it for all three values to open again.
    ASSERT_TRUE(WriteProtected("LoginSmsPw", FakeSms));
    ASSERT_TRUE(WriteProtected("AuthCode", FakeAuth));
    ASSERT_TRUE(WriteProtected("AuthCodeSub", FakeAuthSub));

    // Sealed in the file, no plain code left, the key readable by the user only.
    IniFile ini(Paths::SettingIni());
    for (const char* key : {"LoginSmsPw", "AuthCode", "AuthCodeSub"})
        EXPECT_TRUE(ini.ReadString("SET", key, "").startsWith("enc1:")) << key;
    const QByteArray file = TestUtil::readFile(Paths::SettingIni());
    // The short code is searched for with its "=" because four zeros could turn up by chance
    // inside sealed text.
    EXPECT_FALSE(file.contains(FakeAuth.toUtf8()) || file.contains(FakeAuthSub.toUtf8()) ||
                 file.contains("=" + FakeSms.toUtf8()));
    EXPECT_EQ(modeOf(Paths::KeyFile()), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(Paths::KeyFile()).absolutePath()), 0700u);
    EXPECT_EQ(QFileInfo(Paths::KeyFile()).size(), 32);

    // Read back equal, directly and through the shop record.
    EXPECT_TRUE(ReadProtected("AuthCode") == FakeAuth);
    const TShop s = ReadShop(false);
    EXPECT_TRUE(s.LoginSmsPw == FakeSms && s.AuthCode == FakeAuth && s.AuthCodeSub == FakeAuthSub);
    EXPECT_EQ(s.LoginPhone, "010-1111-2222");

    // A fresh nonce every time; an empty code stays empty.
    EXPECT_NE(ProtectedValue::Protect(FakeAuth), ProtectedValue::Protect(FakeAuth));
    ASSERT_TRUE(WriteProtected("AuthCodeSub", ""));
    // The fallback "x" tells a key stored empty from a key that is gone. The ini object is older
    // than this write and must still see it.
    EXPECT_EQ(ini.ReadString("SET", "AuthCodeSub", "x"), "");

    // The traces never carry a code.
    const QString log = TDebugWindow::Lines().join('\n');
    EXPECT_FALSE(log.contains(FakeAuth) || log.contains(FakeAuthSub) || log.contains(FakeSms));
}

TEST_F(SettingsStoreTest, PlainValuesFromOlderFilesAreUsedUnchanged) {
    // Neither value has the "enc1:" prefix, so both are handed back as they stand, without needing
    // a key.
    writeIni("[SET]\nAuthCode=fake-plain-auth\nLoginSmsPw=1234\n");
    const TShop s = ReadShop(false);
    EXPECT_TRUE(s.AuthCode == "fake-plain-auth");
    EXPECT_TRUE(s.LoginSmsPw == "1234");
    EXPECT_FALSE(QFileInfo::exists(Paths::KeyFile())); // reading makes no key
}

TEST_F(SettingsStoreTest, SignInKeysInTheirOrderAndOwnerOnly) {
    // A file that others could read, as an older copy or a hand edit may leave it.
    writeIni("[SET]\nPrintCnt=2\nShopIdSub=old-sub\nAuthCodeSub=fake-old-sub\n");
    ASSERT_TRUE(QFile::setPermissions(Paths::SettingIni(), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup |
                                                               QFile::ReadOther));
    TShop shop;
    shop.LoginPhone = "010-1234-5678";
    shop.LoginSmsPw = FakeSms;
    shop.ShopId = "shop-1";
    shop.AuthCode = FakeAuth;
    shop.AutoLogin = true;
    shop.isAdmin = true;
    ASSERT_TRUE(WriteSignIn(shop));

    IniFile ini(Paths::SettingIni());
    QStringList keys = ini.ReadSection("SET");
    // Keys already in the file keep their places, even those that get a new value; the missing
    // ones are appended in the order they are written. That is why the sub-account's pair stands
    // before LoginPhone.
    EXPECT_EQ(keys, QStringList({"PrintCnt", "ShopIdSub", "AuthCodeSub", "LoginPhone", "LoginSmsPw",
                                 "ShopId", "AuthCode", "AutoLogin", "isAdmin"}));
    // The owner's sign-in empties the sub-account's pair.
    EXPECT_EQ(ini.ReadString("SET", "ShopIdSub", "x"), "");
    EXPECT_EQ(ini.ReadString("SET", "AuthCodeSub", "x"), "");
    EXPECT_EQ(ini.ReadString("SET", "AutoLogin", ""), "1");
    EXPECT_TRUE(ini.ReadString("SET", "LoginSmsPw", "").startsWith("enc1:"));
    EXPECT_TRUE(ReadShop(false).AuthCode == FakeAuth);
    // The file started as 0644, so writing the sign-in must also tighten its mode, not just keep
    // it.
    EXPECT_EQ(modeOf(Paths::SettingIni()), 0600u);
}

TEST_F(SettingsStoreTest, PlainCredentialsAreSealedOnceAtStart) {
    const QByteArray older = "[SET]\r\nLoginPhone=010-1234-5678\r\nLoginSmsPw=1234\r\n"
                             "AuthCode=fake-plain-auth\r\nAuthCodeSub=\r\nPrintCnt=2\r\n";
    writeIni(older);
    ASSERT_TRUE(QFile::setPermissions(Paths::SettingIni(), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup |
                                                               QFile::ReadOther));
    // Two values are sealed, LoginSmsPw and AuthCode. The empty AuthCodeSub does not count, and
    // LoginPhone is not a credential that gets sealed.
    EXPECT_EQ(ProtectStoredCredentials(), 2);
    const QByteArray file = TestUtil::readFile(Paths::SettingIni());
    // The "=" is needed because the phone number, which stays readable, contains 1234 as well.
    EXPECT_FALSE(file.contains("fake-plain-auth") || file.contains("=1234"));
    IniFile ini(Paths::SettingIni());
    EXPECT_TRUE(ini.ReadString("SET", "AuthCode", "").startsWith("enc1:"));
    EXPECT_TRUE(ini.ReadString("SET", "LoginSmsPw", "").startsWith("enc1:"));
    EXPECT_EQ(ini.ReadString("SET", "AuthCodeSub", "x"), ""); // nothing to seal
    EXPECT_EQ(ini.ReadString("SET", "PrintCnt", ""), "2");
    EXPECT_EQ(modeOf(Paths::SettingIni()), 0600u);
    const TShop s = ReadShop(false);
    EXPECT_TRUE(s.AuthCode == "fake-plain-auth" && s.LoginSmsPw == "1234");

    // The next start finds nothing to do and changes nothing.
    EXPECT_EQ(ProtectStoredCredentials(), 0);
    // Sealing uses a fresh nonce, so sealing a value a second time would change the bytes and fail
    // here.
    EXPECT_EQ(TestUtil::readFile(Paths::SettingIni()), file);
    const QString log = TDebugWindow::Lines().join('\n');
    // Searched without the "=", so a trace that showed the phone number would fail too.
    EXPECT_FALSE(log.contains("fake-plain-auth") || log.contains("1234"));

    // A sealed file that others could read is restricted all the same; no file, nothing made.
    ASSERT_TRUE(QFile::setPermissions(Paths::SettingIni(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // The result counts sealed values only; 0 does not mean the file was left alone, as its mode
    // still goes from 0604 to 0600.
    EXPECT_EQ(ProtectStoredCredentials(), 0);
    EXPECT_EQ(modeOf(Paths::SettingIni()), 0600u);
    QFile::remove(Paths::SettingIni());
    EXPECT_EQ(ProtectStoredCredentials(), 0);
    EXPECT_FALSE(QFileInfo::exists(Paths::SettingIni()));
}

TEST_F(SettingsStoreTest, ValuesThatCannotBeOpenedReadEmpty) {
    ASSERT_TRUE(WriteProtected("AuthCode", FakeAuth));
    const QString sealed = IniFile(Paths::SettingIni()).ReadString("SET", "AuthCode", "");

    // Damaged text.
    for (const QString& bad :
         {QStringLiteral("enc1:!!!"), QStringLiteral("enc1:"), QStringLiteral("enc1:AAAA"),
          sealed.left(sealed.size() - 4) + "AAAA"}) {
        // Cleared for each value, so that the error looked for below comes from this one and not
        // from the one before. The last value keeps the prefix and the length of a real sealed
        // text and differs only in its tail.
        TDebugWindow::Clear();
        EXPECT_EQ(ProtectedValue::Unprotect(bad), "");
        EXPECT_TRUE(TDebugWindow::Lines().join('\n').contains("ProtectedValue err : "));
    }

    // Sealed with another key (the file copied from another account, or the key replaced).
    ASSERT_TRUE(TestUtil::writeFile(Paths::KeyFile(), QByteArray(32, 'k')));
    TDebugWindow::Clear();
    EXPECT_EQ(ReadProtected("AuthCode"), "");
    EXPECT_EQ(ReadShop(false).AuthCode, "");
    const QString log = TDebugWindow::Lines().join('\n');
    EXPECT_TRUE(log.contains("ProtectedValue err : "));
    // Neither the code nor its sealed form may appear in the error trace.
    EXPECT_FALSE(log.contains(FakeAuth) || log.contains(sealed));

    // The key gone altogether.
    QFile::remove(Paths::KeyFile());
    EXPECT_EQ(ReadProtected("AuthCode"), "");
}

TEST_F(SettingsStoreTest, AutoStartEntryOnAndOff) {
    EXPECT_FALSE(GetAutoRun());

    SetAutoRun(true);
    const QByteArray on = TestUtil::readFile(AutoStartEntry::path());
    EXPECT_TRUE(on.contains("Type=Application\n"));
    EXPECT_TRUE(on.contains("Name=BrivantaOrder\n"));
    EXPECT_TRUE(on.contains("Exec=" + AutoRunCommand().toUtf8() + "\n"));
    EXPECT_FALSE(on.contains("Hidden=true"));
    EXPECT_TRUE(GetAutoRun());

    SetAutoRun(false);
    // Switching off keeps the file but empties Exec and sets Hidden, so GetAutoRun has to judge
    // the content and not just whether the file exists.
    const QByteArray off = TestUtil::readFile(AutoStartEntry::path());
    EXPECT_TRUE(off.contains("Exec=\n"));
    EXPECT_TRUE(off.contains("Hidden=true\n"));
    EXPECT_FALSE(GetAutoRun()); // the entry is still there

    // Switching on again must undo the Hidden mark left by the step before.
    SetAutoRun(true);
    EXPECT_TRUE(GetAutoRun());
}

TEST_F(SettingsStoreTest, AutoRunCommandNamesTheUpdater) {
    // The program path is built from the parent of the given folder: "/home/u/apps/brivantaorder/"
    // loses its trailing slash and last part, leaving "/home/u/apps". A folder directly under the
    // root must give a single slash, not two.
    const struct {
        const char* folder;
        const char* exec;
    } cases[] = {
        {"/opt/BrivantaOrder", R"("/opt/Relvane" BrivantaOrder BrivantaOrder)"},
        {"/home/u/apps/brivantaorder/", R"("/home/u/apps/Relvane" BrivantaOrder BrivantaOrder)"},
        // Relvane is beside the notifier's folder, whatever the folders are named.
        {"/opt/x", R"("/opt/Relvane" BrivantaOrder BrivantaOrder)"},
        {"/BrivantaOrder", R"("/Relvane" BrivantaOrder BrivantaOrder)"},
        {"/opt/BRIVANTAORDERx/BrivantaOrder",
         R"("/opt/BRIVANTAORDERx/Relvane" BrivantaOrder BrivantaOrder)"},
        {"/home/brivantaorder/.local/share/Velbrook/BrivantaOrder",
         R"("/home/brivantaorder/.local/share/Velbrook/Relvane" BrivantaOrder BrivantaOrder)"},
        {"/my apps/BrivantaOrder", R"("/my apps/Relvane" BrivantaOrder BrivantaOrder)"},
        // Characters the entry's quoting gives a meaning are escaped, so a folder name can
        // neither end the quoted program path nor add keys.
        {"/a\"b $c`d\\e%f/BrivantaOrder",
         R"("/a\\"b \\$c\\`d\\\\e%%f/Relvane" BrivantaOrder BrivantaOrder)"},
        {"/a\nHidden=true/BrivantaOrder",
         R"("/a\nHidden=true/Relvane" BrivantaOrder BrivantaOrder)"},
    };
    // Escaping has two layers. Inside the quoted path, a quote, dollar, backtick or backslash gets
    // a backslash; then the entry's string rules double every backslash, so one quote becomes two
    // backslashes and a quote, and one backslash becomes four. A percent sign is doubled because
    // it starts a field code, and a line break becomes the two characters \n, keeping Exec on one
    // line.
    for (const auto& c : cases)
        EXPECT_EQ(AutoRunCommandFor(QString::fromUtf8(c.folder)), QString::fromUtf8(c.exec))
            << c.folder;
    EXPECT_EQ(AutoRunCommand(), AutoRunCommandFor(Paths::AppDir()));

    // Reached through a link, the notifier's folder counts where it really is.
    const QString root = TestUtil::makeTempDir("autorun-real");
    ASSERT_TRUE(QDir().mkpath(root + "/brivantaorder/Velbrook/BrivantaOrder"));
    ASSERT_TRUE(TestUtil::writeFile(root + "/brivantaorder/Velbrook/Relvane", "x"));
    // QFile::link takes the target first and the new link second. Going by the text alone, the
    // link's parent would be root, so only a resolved path gives the folder expected below.
    ASSERT_TRUE(QFile::link(root + "/brivantaorder/Velbrook/BrivantaOrder", root + "/link"));
    // The root is inserted unescaped, so the temporary folder's path must hold no character that
    // the entry would escape.
    EXPECT_EQ(AutoRunCommandFor(root + "/link"),
              "\"" + root + "/brivantaorder/Velbrook/Relvane\" BrivantaOrder BrivantaOrder");
}

TEST_F(SettingsStoreTest, AutoRunFailureIsLogged) {
    // A folder where the entry should be: the entry cannot be written.
    ASSERT_TRUE(QDir().mkpath(AutoStartEntry::path()));
    SetAutoRun(true);
    EXPECT_TRUE(TDebugWindow::Lines().join('\n').contains("SetAutoRun err : "));
    EXPECT_FALSE(GetAutoRun());
    // SetUp cannot delete this folder, and left in place it would make later writes of the entry
    // fail.
    QDir(AutoStartEntry::path()).removeRecursively();
}

TEST_F(SettingsStoreTest, BadFilesGiveTheDefaults) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    QByteArray random(256 * 1024, '\0');
    for (char& c : random)
        c = char(rng.bounded(256));
    QByteArray big;
    // Forty copies of the 256 KB block make exactly 10 MB.
    while (big.size() < 10 * 1024 * 1024)
        big += random;
    // The length is passed explicitly because reading this as a C string would stop at the first
    // NUL; the -1 drops only the terminator. NULs stand before "[SET]" and between the keys, so
    // neither AutoLogin=1 nor PrintCnt=2 may be picked up.
    const char raw[] = "\0\0\0[SET]\0AutoLogin=1\0PrintCnt=2\n";
    const QByteArray nul = QByteArray(raw, sizeof raw - 1) + QByteArray(1000, '\0');

    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {{"random bytes", random}, {"10 MB", big}, {"NUL bytes", nul}};
    for (const auto& c : cases) {
        writeIni(c.content);
        EXPECT_EQ(ReadShop(true), defaults(true)) << c.what;
        EXPECT_EQ(GetPrintInfo(), (TPrintInfo{1, 0, 0, 1})) << c.what;
        EXPECT_FALSE(GetAutoRun()) << c.what;
        // Writing a key keeps all that was there.
        ASSERT_TRUE(WriteProtected("AuthCode", FakeAuth)) << c.what;
        const QByteArray after = TestUtil::readFile(Paths::SettingIni());
        // The old content must be an unchanged prefix, with the new key added after it. Comparing
        // as a bool also keeps a failure from printing 10 MB.
        EXPECT_TRUE(after.startsWith(c.content)) << c.what;
        EXPECT_TRUE(ReadProtected("AuthCode") == FakeAuth) << c.what;
    }
}
