/*
 * Builds a new player per call behind one C-linkage function.
 */
#include "platform/SoundModule.h"

#include "platform/EffectSoundPlayer.h"

ISoundPlayer* brivanta_sound_player_v1() {
    return new EffectSoundPlayer();
}
