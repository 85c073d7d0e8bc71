#pragma once

#include <string>

namespace platform {

// Windows' data protection for the current user (DPAPI): the key stays with
// the user's Windows account. Both return false where DPAPI does not exist or
// the call fails (for instance data protected by another user).
bool dpapiProtect(const std::string &plain, std::string &protectedBytes);
bool dpapiUnprotect(const std::string &protectedBytes, std::string &plain);

// Whether this system has DPAPI.
bool hasDpapi();

} // namespace platform
