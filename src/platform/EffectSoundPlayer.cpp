#include "platform/EffectSoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

EffectSoundPlayer::EffectSoundPlayer() : effect(std::make_unique<QSoundEffect>()) {}

EffectSoundPlayer::~EffectSoundPlayer() = default;

void EffectSoundPlayer::playOnce(const QString& file) { play(file, 1); }

void EffectSoundPlayer::playLoop(const QString& file) { play(file, QSoundEffect::Infinite); }

void EffectSoundPlayer::stop() { effect->stop(); }

void EffectSoundPlayer::play(const QString& file, int loops) {
    effect->stop();
    effect->setSource(QUrl::fromLocalFile(file));
    effect->setLoopCount(loops);
    effect->play();
}
