#pragma once

class ISoundPlayer;

// The sound module's one entry point (brivanta-sound.so): a new QSoundEffect player, owned by
// the caller. The name carries the interface's version, so a program never calls a module of
// another interface (a notifier rolled back beside a newer module) but finds no such function.
#define BO_SOUND_MODULE_FACTORY "brivanta_sound_player_v1"

extern "C" {
using BoSoundPlayerFactory = ISoundPlayer* (*)();
__attribute__((visibility("default"))) ISoundPlayer* brivanta_sound_player_v1();
}
