#pragma once

namespace platform {

// Keyboard layout identifiers as Windows names them.
inline constexpr const char *kLayoutPersian = "00000429";
inline constexpr const char *kLayoutUsEnglish = "00000409";

// Makes the layout `klid` the active input layout of the calling thread,
// loading it first when needed. Returns false when the system has no such
// layout or no layout switching (every system but Windows).
bool activateKeyboardLayout(const char *klid);

} // namespace platform
