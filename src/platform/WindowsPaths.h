#pragma once

#include <string>

namespace platform {

// The user's temporary folder as Windows reports it (GetTempPathW, ending in a
// backslash). Empty on other systems.
std::wstring userTempFolder();

// The folder where the regional-settings control panel looks for the
// system's installation files: the system drive's root ("C:"), so that the
// command names "C:\I386", the place setup copies the I386 folder to.
// Empty on other systems.
std::wstring installationFilesFolder();

} // namespace platform
