#pragma once

#include <string>

// The sealing key's item in the desktop's Secret Service (the keyring on the session bus),
// through libsecret. Nothing here unlocks a keyring or asks the user anything: a keyring that
// is missing or locked is unusable, and the caller keeps its key elsewhere.
namespace SecretServiceStore {
enum class Result { Found, Missing, Unusable };
// The stored text, when the default keyring is there and unlocked.
Result Read(std::string* value, std::string* why);
// Replaces the item in the default keyring; false when it is not there, locked or refuses.
bool Write(const std::string& value, std::string* why);
} // namespace SecretServiceStore
