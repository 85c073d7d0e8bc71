#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace common {

// What a piece of work off the window's thread left: its result, or what it
// threw. get() gives the one or throws the other, unchanged.
template <typename T> struct Ended
{
    std::optional<T> value;
    std::exception_ptr failure;

    T get()
    {
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*value);
    }
};

template <> struct Ended<void>
{
    std::exception_ptr failure;

    void get()
    {
        if (failure)
            std::rethrow_exception(failure);
    }
};

// How many pieces of work have started off the window's thread (runOffThread,
// a send run) and not yet had their end handled on it. Tests wait for none;
// nothing in the program waits on it.
int workInFlight();

namespace detail {
void workStarted();
void workHandled();
} // namespace detail

// Runs `work` on a thread of Qt Concurrent's shared pool and returns at once.
// When it has ended, `done` runs on the thread of `context` (a slot, not a
// local event loop: the caller's handler has long returned) with the
// Ended<result> of the work. Nothing runs when `context` is gone by then;
// the work still runs to its end, so it holds copies, never references into
// the caller's frame, and touches neither widgets nor the database
// connection, which belong to the calling thread. The caller keeps what
// started the work from being used again meanwhile (a disabled button, a
// modal busy indicator).
//
//   button->setEnabled(false);
//   common::runOffThread(this, [path] { return readWorkbook(path); },
//                        [this](common::Ended<Rows> ended) {
//                            button->setEnabled(true);
//                            ui::guarded(this, [&] { apply(ended.get()); });
//                        });
template <typename Work, typename Done> void runOffThread(QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work &>;
    auto *watcher = new QFutureWatcher<Ended<Result>>(context);
    detail::workStarted();
    // Counted as handled when the watcher goes: after `done` below, or with
    // `context`.
    QObject::connect(watcher, &QObject::destroyed, [] { detail::workHandled(); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         Ended<Result> ended = watcher->result();
                         watcher->deleteLater();
                         done(std::move(ended));
                     });
    watcher->setFuture(QtConcurrent::run([work = std::move(work)]() mutable {
        Ended<Result> ended;
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                ended.value.emplace(work());
        } catch (...) {
            ended.failure = std::current_exception();
        }
        return ended;
    }));
}

} // namespace common
