// Wall time from starting the process to its main window shown (the program
// leaves right after showing it), for the program and for a minimal Qt widget
// program. Both run offscreen, started the same way.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

void runOnce(benchmark::State &state, const std::string &program)
{
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        state.SkipWithError("cannot start the program");
        return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError("the program failed");
}

void BM_MainWindowShown(benchmark::State &state)
{
    for (auto _ : state)
        runOnce(state, VARZIL_BIN_DIR "/varzilsms");
}

void BM_MinimalQtWindowShown(benchmark::State &state)
{
    for (auto _ : state)
        runOnce(state, VARZIL_BIN_DIR "/minimal_qt_window");
}

} // namespace

BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_MinimalQtWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VARZILSMS_QUIT_WHEN_SHOWN", "1", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
