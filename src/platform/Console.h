#pragma once

namespace platform {

// A program built for a window (Windows' GUI subsystem) started from a
// command prompt has no standard output of its own: its output goes to the
// prompt's console, as UTF-8, so Persian reads there. Does nothing where a
// program always has its own (every system but Windows), and nothing when
// the program was not started from a console (a scheduled task).
void useParentConsole();

} // namespace platform
