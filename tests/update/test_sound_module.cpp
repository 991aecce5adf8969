// The sound module the notifier opens at its first sound: the build's module beside the
// notifier is loaded then, and Qt Multimedia with it, not before; one that cannot be opened is
// one line in the log, and the sounds stay silent without harm.
#include "common/TestUtil.h"
#include "platform/ModuleSoundPlayer.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
QString builtSound(int choice, int repeatMode) {
    return TestUtil::binary("src/app/") +
           QFileInfo(SettingsStore::GetSoundFile(choice, repeatMode)).fileName();
}

bool multimediaMapped() {
    return TestUtil::readFile(QStringLiteral("/proc/self/maps")).contains("libQt6Multimedia");
}
} // namespace

TEST(SoundModuleTest, LoadedAtTheFirstSoundOrLoggedOnce) {
    using State = ModuleSoundPlayer::State;
    const QString folder = TestUtil::makeTempDir("sound-module");
    ASSERT_TRUE(TestUtil::writeFile(folder + "/not-a-library.so", "not a library\n"));
    struct Case {
        const char* name;
        QString file;
        State state;
    };
    // The build's module last: once loaded, it stays.
    const Case cases[] = {
        {"missing", folder + "/brivanta-sound.so", State::Failed},
        {"not a library", folder + "/not-a-library.so", State::Failed},
        {"the build's", TestUtil::binary("src/app/brivanta-sound.so"), State::Ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList logged;
        {
            ModuleSoundPlayer player(c.file, [&](const QString& line) { logged << line; });
            // Stopping what does not play loads nothing.
            player.stop();
            EXPECT_EQ(player.state(), State::Unloaded);
            EXPECT_FALSE(multimediaMapped());

            // The caller goes on while the module loads; the last sound asked is kept for it.
            player.playOnce(builtSound(3, 0));
            player.playLoop(builtSound(7, 2));
            EXPECT_EQ(player.state(), State::Loading);
            ASSERT_TRUE(TestUtil::waitFor([&] { return player.state() != State::Loading; }));
            EXPECT_EQ(player.state(), c.state);
            EXPECT_EQ(multimediaMapped(), c.state == State::Ready);
            player.playOnce(builtSound(2, 0));
            player.stop();
        }
        if (c.state == State::Ready) {
            EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
        } else {
            ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
            EXPECT_TRUE(logged[0].startsWith("Sound err : cannot load the sound module: ") &&
                        logged[0].contains(c.file))
                << logged[0].toStdString();
        }
    }
}

// A player ended while its module still loads waits for the load and takes nothing after it.
TEST(SoundModuleTest, EndedWhileLoading) {
    QStringList logged;
    {
        ModuleSoundPlayer player(TestUtil::makeTempDir("ended") + "/brivanta-sound.so",
                                 [&](const QString& line) { logged << line; });
        player.playOnce(builtSound(1, 0));
    }
    TestUtil::waitFor([] { return false; }, 200);
    EXPECT_TRUE(logged.isEmpty());
}
