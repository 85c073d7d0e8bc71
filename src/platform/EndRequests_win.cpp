/*
 * Windows has no end signals here: the pipe calls report -1 and do nothing. Only the session-end
 * block reason of a window is set or cleared.
 */
#include "platform/EndRequests.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

int watchEndSignals()
{
    return -1;
}

void drainEndSignals(int) {}

void setSessionEndReason(unsigned long long window, const std::wstring &reason)
{
    // The window arrives as an integer and is turned back into an HWND; an empty reason removes
    // the block.
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(window));
    if (reason.empty())
        ShutdownBlockReasonDestroy(hwnd);
    else
        ShutdownBlockReasonCreate(hwnd, reason.c_str());
}

} // namespace platform
