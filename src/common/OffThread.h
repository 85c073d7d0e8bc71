#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace common {

// Runs `work` on a thread of Qt Concurrent's shared pool while the calling
// thread goes on handling its events in a local loop, so that the windows
// keep painting and answering while a blocking call (an HTTP exchange, the
// reading of a workbook) waits. Returns when `work` has ended; an exception
// thrown by `work` is thrown again here.
//
// `work` must touch neither widgets nor the database connection: both belong
// to the calling thread. The caller keeps its handlers from being entered
// again while this waits (a modal progress dialog, a flag).
void runOffThread(const std::function<void()> &work);

// The same for work with a result.
template <typename Work> auto offThread(Work &&work) -> std::invoke_result_t<Work &>
{
    using Result = std::invoke_result_t<Work &>;
    if constexpr (std::is_void_v<Result>) {
        runOffThread(std::function<void()>(std::forward<Work>(work)));
    } else {
        std::optional<Result> result;
        runOffThread([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace common
