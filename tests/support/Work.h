#pragma once

namespace testsupport {

// Handles events until no work started off the window's thread is left
// (common::workInFlight: a download, a workbook read, a send run, with the
// handling of its end), at most `msec`; false when some is still going.
bool waitForWork(int msec = 120000);

} // namespace testsupport
