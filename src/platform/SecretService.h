#pragma once

#include <string>

namespace platform {

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret,
// holding one item of this program: the key its stored password is
// encrypted with. Nothing is tried when no session bus is announced, so a
// machine without a desktop answers at once.
enum class SecretResult { Found, NotFound, Unavailable };

// Looks the key up; `value` is set when Found.
SecretResult secretServiceLookup(std::string &value);

// Stores the key (replacing an older one); false when no service answers.
bool secretServiceStore(const std::string &value);

} // namespace platform
