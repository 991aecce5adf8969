#pragma once

#include <QString>

// One player for the notification sounds: starting a sound ends the one that plays.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual void playOnce(const QString& file) = 0;
    virtual void playLoop(const QString& file) = 0;
    virtual void stop() = 0;

    // The installed player; a silent one when none is set.
    static ISoundPlayer* instance();
    static void setInstance(ISoundPlayer* player);
};
