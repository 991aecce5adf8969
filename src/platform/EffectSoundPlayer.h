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

    // Whether the backend has been set up (by the first sound).
    bool Loaded() const;
    // Whether a sound plays or waits to start; the rounds the last sound was given to play.
    bool Playing() const;
    int LoopsLeft() const;

private:
    void play(const QString& file, int loops);
    std::unique_ptr<QSoundEffect> effect;
};
