#include "platform/EffectSoundPlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

// The sound backend (an audio server connection and its thread) is set up on the first sound,
// not at start: a shop may hear nothing for hours, and the notifier waits with less memory.
EffectSoundPlayer::EffectSoundPlayer() = default;

EffectSoundPlayer::~EffectSoundPlayer() = default;

void EffectSoundPlayer::playOnce(const QString& file) {
    play(file, 1);
}

void EffectSoundPlayer::playLoop(const QString& file) {
    play(file, QSoundEffect::Infinite);
}

void EffectSoundPlayer::stop() {
    // Nothing plays before the first sound.
    if (effect)
        effect->stop();
}

bool EffectSoundPlayer::Loaded() const {
    return effect != nullptr;
}

bool EffectSoundPlayer::Playing() const {
    return effect && effect->isPlaying();
}

int EffectSoundPlayer::LoopsLeft() const {
    return effect ? effect->loopsRemaining() : 0;
}

void EffectSoundPlayer::play(const QString& file, int loops) {
    if (!effect) {
        // Said once, in place of the audio back-end's own complaints (filtered out).
        if (QMediaDevices::audioOutputs().isEmpty())
            qWarning("BrivantaOrder: no sound device found; order sounds are not heard");
        effect = std::make_unique<QSoundEffect>();
    }
    effect->stop();
    effect->setSource(QUrl::fromLocalFile(file));
    effect->setLoopCount(loops);
    effect->play();
}
