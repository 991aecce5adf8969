// Handing a secret to a started program through a file of this user alone: what the taker
// trusts, and what it leaves behind.
#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "platform/SecretHandOver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(SecretHandOver, WrittenFileIsPrivateAndTakenOnce) {
    QString error;
    const QString path = SecretHandOver::Write("https://shop.example/login?auth_code=x", &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), Paths::RuntimeDir());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly 0600. It has
    // to be read before Take, which removes the file.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const auto text = SecretHandOver::Take(path, &error);
    ASSERT_TRUE(text.has_value()) << error.toStdString();
    EXPECT_EQ(*text, "https://shop.example/login?auth_code=x");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(SecretHandOver::Take(path, &error).has_value());
}

TEST(SecretHandOver, UntrustedFilesAreRefused) {
    const QString dir = TestUtil::makeTempDir("handover");
    const QString target = dir + "/target";
    ASSERT_TRUE(TestUtil::writeFile(target, "secret"));
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        // Whether Take deletes what it refuses. Only the regular file of this user with too open a
        // mode goes; a link, a folder or another user's file stays where it is.
        bool removed;
    } cases[] = {
        {"readable by the group and others",
         [](const QString& p) {
             return TestUtil::writeFile(p, "https://x") &&
                    ::chmod(QFile::encodeName(p).constData(), 0644) == 0;
         },
         true},
        {"a symbolic link", [&](const QString& p) { return QFile::link(target, p); }, false},
        {"a folder", [](const QString& p) { return QDir().mkpath(p); }, false},
        {"another user's",
         [](const QString& p) {
             // The mode is the accepted 0600, so the owner alone can be the reason for the
             // refusal.
             return TestUtil::writeFile(p, "https://x") &&
                    ::chmod(QFile::encodeName(p).constData(), 0600) == 0 &&
                    (::geteuid() != 0 ||
                     ::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0);
         },
         false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0)
            continue; // only root can give a file away
        const QString path = dir + QStringLiteral("/case%1").arg(++i);
        ASSERT_TRUE(c.make(path));
        QString error;
        EXPECT_FALSE(SecretHandOver::Take(path, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
        // exists() follows a link to its target, so isSymLink is asked as well to notice a link
        // that remains without one.
        EXPECT_EQ(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !c.removed);
    }
    // Refusing the link must leave the file behind it untouched, neither emptied nor deleted.
    EXPECT_EQ(TestUtil::readFile(target), "secret");
}

TEST(SecretHandOver, FailedStartLeavesNoFile) {
    QString error;
    EXPECT_FALSE(SecretHandOver::StartDetached("/nonexistent/program", "--address-file",
                                               "https://x", &error));
    // No program started, so nobody will take the file and StartDetached has to remove it itself.
    // The pattern covers the whole runtime folder, so a file left by an earlier test would fail
    // here too.
    EXPECT_TRUE(QDir(Paths::RuntimeDir()).entryList({"handover-*"}, QDir::Files).isEmpty());
}
