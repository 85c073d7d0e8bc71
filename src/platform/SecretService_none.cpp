/*
 * Used in builds without libsecret: lookups report Unavailable and stores fail.
 */
#include "platform/SecretService.h"

namespace platform {

SecretResult secretServiceLookup(std::string &)
{
    return SecretResult::Unavailable;
}

bool secretServiceStore(const std::string &)
{
    return false;
}

} // namespace platform
