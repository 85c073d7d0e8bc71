#pragma once

#include <string>

namespace platform {

// How the system asks the program to end, beside its window being closed.
//
// Where there are signals: SIGTERM (a logout, a shutdown, kill), SIGINT
// (Ctrl+C) and SIGHUP (the terminal gone) no longer end the process on the
// spot. Each writes one byte to a pipe, whose reading end this returns, so
// that the program ends as when its window is closed. A second signal of
// the same kind ends the process at once, as before; a signal the process
// was started with ignored stays ignored. Returns -1 where there are no such
// signals (Windows: the end of the session reaches the program as a window
// message) or when the pipe cannot be made. The first call sets it up; later
// calls return the same end.
int watchEndSignals();

// Reads the bytes the signals wrote, so that the pipe is not readable again
// until the next signal. Does nothing for -1.
void drainEndSignals(int fd);

// Windows: tells the system why the end of the session waits for the
// program (ShutdownBlockReasonCreate on the top-level window `window`), or
// with an empty reason that it no longer does. Does nothing elsewhere.
void setSessionEndReason(unsigned long long window, const std::wstring &reason);

} // namespace platform
