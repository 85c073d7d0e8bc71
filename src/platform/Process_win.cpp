/*
 * Starts a command line as an unwatched process with CreateProcessW, and grants another process
 * foreground rights by its id.
 */
#include "platform/Process.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace platform {

bool startDetached(const std::wstring &commandLine)
{
    // CreateProcessW may write into the command line buffer.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    // A NUL-terminated, writable copy of the command line.
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag wShowWindow would be ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    // With no application name, the program is the command line's first token; no handles are
    // inherited.
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    // Nothing waits on the child, so both handles are closed at once; the process runs on without
    // them.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

void allowForeground(long long pid)
{
    AllowSetForegroundWindow(static_cast<DWORD>(pid));
}

} // namespace platform
