/*
 * No command is started here: startDetached always answers false, and allowForeground does
 * nothing.
 */
#include "platform/Process.h"

namespace platform {

bool startDetached(const std::wstring &)
{
    return false;
}

void allowForeground(long long) {}

} // namespace platform
