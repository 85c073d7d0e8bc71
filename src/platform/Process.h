#pragma once

#include <string>

namespace platform {

// Starts `commandLine` as a separate process with its window shown normally and
// returns at once, without waiting for it or looking at its result. Returns
// whether the process was started; always false where commands of this kind
// do not exist (every system but Windows).
bool startDetached(const std::wstring &commandLine);

// Lets the process `pid` bring its window to the front (Windows gives that
// right only to the process the user just started). Does nothing elsewhere.
void allowForeground(long long pid);

} // namespace platform
