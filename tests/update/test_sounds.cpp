// The fourteen notification sounds the build makes beside the notifier: every name that
// GetSoundFile gives exists there, is a PCM WAV file that decodes, and each chime is its own.
#include "common/TestUtil.h"
#include "platform/EffectSoundPlayer.h"
#include "settings/SettingsStore.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>
#include <QSoundEffect>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
QString builtSound(int choice, int repeatMode) {
    return TestUtil::binary("src/app/") +
           QFileInfo(SettingsStore::GetSoundFile(choice, repeatMode)).fileName();
}

// The sample bytes of a mono 16-bit PCM WAV file; empty when it is not one.
QByteArray pcmSamples(const QByteArray& wav) {
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {};
    // Little-endian fields read byte by byte; one past the end reads as 0.
    const auto field = [&wav](qsizetype at, int bytes) {
        quint32 value = 0;
        if (at < 0 || at + bytes > wav.size())
            return value;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | quint8(wav.at(at + i));
        return value;
    };
    bool pcm16 = false;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = field(at + 4, 4);
        if (id == "fmt ")
            pcm16 = field(at + 8, 2) == 1 && field(at + 10, 2) == 1 && field(at + 22, 2) == 16;
        if (id == "data")
            return pcm16 && at + 8 + size <= wav.size() ? wav.mid(at + 8, size) : QByteArray();
        at += 8 + size + (size & 1);
    }
    return {};
}
} // namespace

TEST(SoundsTest, AllFourteenExistAndDecode) {
    QSet<QByteArray> chimes;
    for (int choice = 1; choice <= 7; ++choice) {
        const QByteArray once = pcmSamples(TestUtil::readFile(builtSound(choice, 0)));
        const QByteArray repeating = pcmSamples(TestUtil::readFile(builtSound(choice, 2)));
        ASSERT_FALSE(once.isEmpty()) << builtSound(choice, 0).toStdString();
        ASSERT_FALSE(repeating.isEmpty()) << builtSound(choice, 2).toStdString();
        // The repeating set plays the chime three times.
        EXPECT_GT(repeating.size(), 3 * once.size());
        chimes.insert(QCryptographicHash::hash(once, QCryptographicHash::Md5));

        for (int mode : {0, 2}) {
            QSoundEffect effect;
            effect.setSource(QUrl::fromLocalFile(builtSound(choice, mode)));
            ASSERT_TRUE(TestUtil::waitFor([&] {
                return effect.status() == QSoundEffect::Ready ||
                       effect.status() == QSoundEffect::Error;
            }));
            EXPECT_EQ(effect.status(), QSoundEffect::Ready)
                << builtSound(choice, mode).toStdString();
        }
    }
    EXPECT_EQ(chimes.size(), 7);
}

// The backend is set up by the first sound only; from then on a sound replaces the one before,
// loops as asked, and stops.
TEST(SoundsTest, ThePlayerPlaysThem) {
    EffectSoundPlayer player;
    player.stop();
    EXPECT_FALSE(player.Loaded());
    EXPECT_FALSE(player.Playing());

    player.playOnce(builtSound(3, 0));
    EXPECT_TRUE(player.Loaded());
    EXPECT_EQ(player.LoopsLeft(), 1);
    player.playLoop(builtSound(7, 2));
    EXPECT_EQ(player.LoopsLeft(), QSoundEffect::Infinite);
    player.stop();
    EXPECT_FALSE(player.Playing());
}
