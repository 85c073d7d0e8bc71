/*
 * Asks Windows for the user's temporary folder and for the drive that Windows is installed on.
 */
#include "platform/WindowsPaths.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

std::wstring userTempFolder()
{
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW gives 0 on failure, or the size it would need when the buffer is too small;
    // both give an empty result.
    if (length == 0 || length > MAX_PATH + 1)
        return std::wstring();
    return std::wstring(buffer, length);
}

std::wstring installationFilesFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // A failed call or a path longer than the buffer falls back to "C:".
    if (length < 2 || length > MAX_PATH)
        return std::wstring(L"C:");
    // Example: "C:\Windows" gives "C:".
    return std::wstring(buffer, 2); // the drive, "C:"
}

} // namespace platform
