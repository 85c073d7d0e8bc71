#include "common/OffThread.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace common {

void runOffThread(const std::function<void()> &work)
{
    // Qt Concurrent reports an exception of its own kind only; any other is
    // wrapped. Keep the work's own, to throw it again unchanged.
    std::exception_ptr failure;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // The watcher hears of the end through an event posted to this thread, so
    // the quit arrives inside exec() below, even when the work has already
    // ended by then.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    loop.exec();
    // exec() also returns when the program is told to quit while it waits,
    // or at once without an application object. `work` holds references
    // into the caller's frame: never return before it has ended.
    watcher.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace common
