// Where the sealing key is kept: a desktop keyring of the test's own on a private session bus
// (gnome-keyring), the key file without one, and the move from the file into the keyring. Each
// step runs in a program of its own, as each start of the notifier looks for the keyring anew.
// Skips when dbus-daemon or gnome-keyring is not installed.
#include "common/PrivateKeyring.h"
#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
const QString kValue = QStringLiteral("fake-auth-for-the-keyring");

class SealingKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateKeyring::available())
            GTEST_SKIP() << "dbus-daemon or gnome-keyring not installed";
        root = TestUtil::makeTempDir(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        keyring = std::make_unique<PrivateKeyring>(root + "/keyring");
    }

    // One run of the child: "seal" or "open", with the keyring's bus or without any.
    QString run(const QString& what, const QString& value, bool withKeyring) {
        QProcess p;
        QProcessEnvironment env = TestUtil::sessionEnvironment(root + "/session");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        if (withKeyring)
            env.insert("DBUS_SESSION_BUS_ADDRESS", keyring->address());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(TestUtil::binary("tests/settings/sealing-child"), {what, value});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("<failed>");
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString keyFile() const { return root + "/session/data/Velbrook/BrivantaOrder.key"; }
    QString errorLog() const {
        return TestUtil::errorLog(root + "/session/config/Velbrook/BrivantaOrder/log");
    }
    int keyringItems() { return keyring->items("program", "BrivantaOrder"); }

    QString root;
    std::unique_ptr<PrivateKeyring> keyring;
};

unsigned modeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

TEST_F(SealingKeyring, AnUnlockedKeyringKeepsTheKeyAndNoFileDoes) {
    QString error;
    ASSERT_TRUE(keyring->start(&error)) << error.toStdString();
    const QString sealed = run("seal", kValue, true);
    ASSERT_TRUE(sealed.startsWith("enc1:")) << sealed.toStdString();
    EXPECT_FALSE(QFile::exists(keyFile()));
    EXPECT_EQ(keyringItems(), 1);
    EXPECT_EQ(run("open", sealed, true), kValue);
    EXPECT_EQ(errorLog().count("ProtectedValue : the sealing key is kept by the desktop keyring "
                               "(Secret Service)"),
              2);
    EXPECT_FALSE(errorLog().contains(kValue));
    // A second value is sealed with the same key: one item still.
    EXPECT_EQ(run("open", run("seal", "fake-sms-0000", true), true), "fake-sms-0000");
    EXPECT_EQ(keyringItems(), 1);
}

TEST_F(SealingKeyring, TheFileKeyWithoutAKeyringMovesIntoOneAndKeepsTheSignIn) {
    // No session bus at all: the key file, as on a kiosk.
    const QString sealed = run("seal", kValue, false);
    ASSERT_TRUE(sealed.startsWith("enc1:")) << sealed.toStdString();
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(run("open", sealed, false), kValue);
    EXPECT_TRUE(errorLog().contains("ProtectedValue : the sealing key is kept in " + keyFile() +
                                    " (no Secret Service on the session bus"))
        << errorLog().toStdString();

    // A keyring appears: the key moves into it, the file goes, the value still opens.
    QString error;
    ASSERT_TRUE(keyring->start(&error)) << error.toStdString();
    EXPECT_EQ(run("open", sealed, true), kValue);
    EXPECT_FALSE(QFile::exists(keyFile()));
    EXPECT_EQ(keyringItems(), 1);
    EXPECT_EQ(errorLog().count("ProtectedValue : the sealing key moved from " + keyFile() +
                               " to the desktop keyring (Secret Service)"),
              1);
    EXPECT_EQ(run("open", sealed, true), kValue);
}

TEST_F(SealingKeyring, ALockedKeyringIsLeftAloneAndTheFileKeyServes) {
    const QString sealed = run("seal", kValue, false);
    QString error;
    ASSERT_TRUE(keyring->start(&error)) << error.toStdString();
    ASSERT_TRUE(keyring->lock());
    // Nothing asks the user to unlock it; the file keeps the key.
    EXPECT_EQ(run("open", sealed, true), kValue);
    EXPECT_TRUE(QFile::exists(keyFile()));
    EXPECT_TRUE(errorLog().contains("(the desktop keyring is locked)")) << errorLog().toStdString();
}

TEST_F(SealingKeyring, AKeyringThatWasAwayTakesTheNewerFileKey) {
    QString error;
    ASSERT_TRUE(keyring->start(&error)) << error.toStdString();
    const QString first = run("seal", kValue, true);
    // A start without the keyring cannot open what it sealed; the shop signs in again and
    // the new sign-in is sealed with a key file.
    EXPECT_EQ(run("open", first, false), "");
    const QString again = run("seal", "fake-auth-signed-in-again", false);
    EXPECT_TRUE(QFile::exists(keyFile()));
    // Back with the keyring: the newer key moves in and the new sign-in opens.
    EXPECT_EQ(run("open", again, true), "fake-auth-signed-in-again");
    EXPECT_FALSE(QFile::exists(keyFile()));
    EXPECT_EQ(keyringItems(), 1);
    EXPECT_EQ(run("open", again, true), "fake-auth-signed-in-again");
}

TEST_F(SealingKeyring, AKeyringThatDoesNotAnswerIsGivenUpByItsOwnLimit) {
    QString error;
    ASSERT_TRUE(keyring->startSilent(&error)) << error.toStdString();
    const QString sealed = run("seal", kValue, true);
    EXPECT_TRUE(sealed.startsWith("enc1:")) << sealed.toStdString();
    EXPECT_TRUE(QFile::exists(keyFile()));
    // Cancelled by the look-up's own limit, not left to the bus's timeout of 25 s.
    EXPECT_TRUE(errorLog().contains("(no Secret Service on the session bus: Operation was "
                                    "cancelled)"))
        << errorLog().toStdString();
}
