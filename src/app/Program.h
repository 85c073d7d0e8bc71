#pragma once

#include "app/Startup.h"

#include <functional>

class QApplication;
class Tmainfrm;

namespace app {

// The program's run, from the database folder to the end: one program at a
// time on the folder (SingleInstance), the start-up, the main window (and
// its sending of due messages) until it is closed or the system asks the
// program to end, then the database
// closed (its write-ahead log checkpointed into the file and removed) and
// the lock given up. Returns the exit code.
//
// The system asking the program to end (SIGTERM, SIGINT, SIGHUP; the end of
// a Windows session) ends it as closing its window does: a send run going on
// stops as its stop button stops it (the messages in flight end and are
// recorded), the dialogs and the main window's loop end, questions shown
// meanwhile answer their last, do-nothing button. A Windows session that
// ends while messages go out waits for the run to stop, where Windows lets
// it; one that ends with nothing going on has the database closed and the
// lock given up before Windows ends the process.
//
// `whenShown` runs once the main window is on screen (the start-up
// benchmark, tests that drive the program).
int runProgram(QApplication &app, const StartupOptions &options,
               const std::function<void(Tmainfrm &)> &whenShown = {});

} // namespace app
