#pragma once

#include <functional>

namespace benchsupport {

// The main function of a benchmark program with widgets: offscreen unless a
// platform is set, the program's fonts, `prepare` (for example filling a
// database) once before the benchmarks run. Returns the exit code.
int runWithWidgets(int argc, char **argv, const std::function<void()> &prepare = {});

} // namespace benchsupport
