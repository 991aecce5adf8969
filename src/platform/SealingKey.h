#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The 32 random bytes that seal the stored credentials. The desktop's Secret Service keeps them
// when a keyring is there and unlocked; without one (a kiosk that signs in by itself) the key
// file does, mode 0600, outside the data folder. A file key found beside a usable keyring moves
// into it, so the switch keeps the sign-in. Looked up once per process.
namespace SealingKey {
constexpr int kSize = 32;

enum class Place { None, Keyring, File };

struct Keys {
    // The key new values are sealed with (empty when there is none and none may be made).
    QByteArray current;
    Place place = Place::None;
    // Older keys that may still open values (a file key the keyring could not take over).
    QList<QByteArray> others;
    // Where current is kept, and what changed, for the error log (empty when nothing is new).
    QString note;
    QString error;
};

// The keys; with create, a key is made when there is none.
Keys Load(bool create);
// Forgets what was looked up (tests, and a keyring that came or went).
void Forget();
} // namespace SealingKey
