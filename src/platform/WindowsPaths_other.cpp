/*
 * Both folders are empty strings on systems that have no such Windows folders.
 */
#include "platform/WindowsPaths.h"

namespace platform {

std::wstring userTempFolder()
{
    return std::wstring();
}

std::wstring installationFilesFolder()
{
    return std::wstring();
}

} // namespace platform
