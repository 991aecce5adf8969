#pragma once

#include "platform/ISoundPlayer.h"

#include <memory>

class QSoundEffect;

// Plays WAV files through QSoundEffect; a missing file only means silence.
class EffectSoundPlayer : public ISoundPlayer {
public:
    EffectSoundPlayer();
    ~EffectSoundPlayer() override;
    void playOnce(const QString& file) override;
    void playLoop(const QString& file) override;
    void stop() override;

private:
    void play(const QString& file, int loops);
    std::unique_ptr<QSoundEffect> effect;
};
