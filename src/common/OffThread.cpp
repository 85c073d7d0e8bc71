/*
 * Keeps one process-wide atomic count of off-thread work started and not yet handled, which
 * workInFlight reads.
 */
#include "common/OffThread.h"

#include <atomic>

namespace common {

namespace {
std::atomic<int> g_inFlight{0};
} // namespace

int workInFlight()
{
    return g_inFlight.load();
}

namespace detail {

void workStarted()
{
    ++g_inFlight;
}

void workHandled()
{
    --g_inFlight;
}

} // namespace detail

} // namespace common
