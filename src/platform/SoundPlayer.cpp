/*
 * Gives callers a player at all times: the one last installed, or, while that is null, a shared
 * one that ignores every request.
 */
#include "platform/ISoundPlayer.h"

#include <atomic>

namespace {
class SilentPlayer : public ISoundPlayer {
public:
    void playOnce(const QString&) override {}
    void playLoop(const QString&) override {}
    void stop() override {}
};

SilentPlayer silentPlayer;
std::atomic<ISoundPlayer*> installed{nullptr};
} // namespace

ISoundPlayer* ISoundPlayer::instance() {
    ISoundPlayer* p = installed.load();
    return p ? p : &silentPlayer;
}

void ISoundPlayer::setInstance(ISoundPlayer* player) {
    installed.store(player);
}
