#include "common/OffThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace common {

namespace {

// Threads kept for the work handed off, so that a send of many messages does
// not start a thread for every exchange. The work waits on the network, not
// on a processor: a few threads are plenty, and an idle one stays a minute.
QThreadPool &pool()
{
    static QThreadPool threads;
    static const bool configured = [] {
        threads.setMaxThreadCount(8);
        threads.setExpiryTimeout(60'000);
        return true;
    }();
    Q_UNUSED(configured);
    return threads;
}

// How long the caller looks for the end of the work before it goes to sleep
// in its event loop. Work that ends sooner (an exchange with a relay on the
// same computer) is picked up without a thread switch; half a millisecond
// without handling events is not noticed.
constexpr auto kSpin = std::chrono::microseconds(500);

} // namespace

void runOffThread(const std::function<void()> &work)
{
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    // The caller's event dispatcher lives as long as its thread: waking it
    // after `done` is set is safe even when the caller has already gone on.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    pool().start([&work, &failure, &done, dispatcher] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release); // the last touch of the caller's stack
        if (dispatcher)
            dispatcher->wakeUp();
    });
    const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
    while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    while (!done.load(std::memory_order_acquire)) {
        if (dispatcher)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace common
