/*
 * Every call answers false where there is no DPAPI, and the output strings are left untouched.
 */
#include "platform/Dpapi.h"

namespace platform {

bool dpapiProtect(const std::string &, std::string &)
{
    return false;
}

bool dpapiUnprotect(const std::string &, std::string &)
{
    return false;
}

bool hasDpapi()
{
    return false;
}

} // namespace platform
