/*
 * Builds one QApplication, then runs `prepare` and the selected benchmarks inside it.
 */
#include "BenchMain.h"

#include "ui/Fonts.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace benchsupport {

int runWithWidgets(int argc, char **argv, const std::function<void()> &prepare)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication removes the Qt options it knows from argc and argv, so the benchmark library
    // parses only what is left.
    QApplication app(argc, argv);
    ui::installFontSubstitutes();
    benchmark::Initialize(&argc, argv);
    if (prepare)
        prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
