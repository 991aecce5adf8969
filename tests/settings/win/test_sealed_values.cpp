// The stored codes on Windows: sealed by the system (DPAPI) for this user, no key of our own.
#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"
#include "settings/ProtectedValue.h"
#include "settings/SettingsStore.h"
#include "support/uDebugWin.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
// Obviously fake codes; compared with EXPECT_TRUE so a failure never prints them.
const QString FakeAuth = QStringLiteral("fake-auth-code-for-tests");
const QString FakeKorean = QStringLiteral("가짜-코드-0000");

class SealedValues : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(Paths::DataDir()).removeRecursively();
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
    }
    void TearDown() override { TDebugWindow::Reset(); }
    static QString log() { return TDebugWindow::Lines().join('\n'); }
};
} // namespace

TEST_F(SealedValues, SealedBySystemAndOpenedAgain) {
    for (const QString& plain : {FakeAuth, FakeKorean}) {
        const QString sealed = ProtectedValue::Protect(plain);
        EXPECT_TRUE(sealed.startsWith("dpapi:"));
        EXPECT_TRUE(ProtectedValue::IsProtected(sealed));
        EXPECT_FALSE(sealed.contains(plain));
        EXPECT_TRUE(ProtectedValue::Unprotect(sealed) == plain);
        // The system salts every seal.
        EXPECT_NE(sealed, ProtectedValue::Protect(plain));
    }
    EXPECT_EQ(ProtectedValue::Protect(""), "");
    EXPECT_TRUE(Paths::KeyFile().isEmpty());
}

// What cannot be opened reads as empty and is logged without its content; a plain value of an
// older file is used as it is.
TEST_F(SealedValues, ValuesThatCannotBeOpenedReadEmpty) {
    const QString sealed = ProtectedValue::Protect(FakeAuth);
    const QString cases[] = {
        QStringLiteral("enc1:") + QString::fromLatin1(QByteArray(60, 'x').toBase64()),
        QStringLiteral("dpapi:not base64 !"),
        QStringLiteral("dpapi:") + QString::fromLatin1(QByteArray("not a sealed blob").toBase64()),
        sealed.left(sealed.size() - 8) + QStringLiteral("AAAAAAAA"),
    };
    for (const QString& stored : cases) {
        SCOPED_TRACE(stored.left(12).toStdString());
        EXPECT_EQ(ProtectedValue::Unprotect(stored), "");
    }
    EXPECT_TRUE(ProtectedValue::Unprotect(FakeAuth) == FakeAuth);
    EXPECT_TRUE(log().contains("ProtectedValue err"));
    EXPECT_FALSE(log().contains(FakeAuth) || log().contains("not a sealed blob"));
}

TEST_F(SealedValues, SettingsHoldNoPlainCode) {
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), "[SET]\nLoginPhone=010-1111-2222\n"));
    ASSERT_TRUE(SettingsStore::WriteProtected("AuthCode", FakeAuth));
    const QByteArray file = TestUtil::readFile(Paths::SettingIni());
    EXPECT_FALSE(file.contains(FakeAuth.toUtf8()));
    EXPECT_TRUE(
        IniFile(Paths::SettingIni()).ReadString("SET", "AuthCode", "").startsWith("dpapi:"));
    EXPECT_TRUE(SettingsStore::ReadProtected("AuthCode") == FakeAuth);
    EXPECT_TRUE(file.contains("LoginPhone=010-1111-2222"));
}
