#include "platform/EndRequests.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};

// Only what a signal handler may do: write one byte, keep errno.
extern "C" void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int watchEndSignals()
{
    if (g_pipe[0] >= 0)
        return g_pipe[0];
    if (pipe(g_pipe) != 0)
        return -1;
    for (const int fd : g_pipe) {
        fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
        // A full pipe holds enough to say it: a signal never blocks.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // The second signal of a kind ends the process as the default does.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue; // started with it ignored (nohup, a background job)
        sigaction(signal, &action, nullptr);
    }
    return g_pipe[0];
}

void drainEndSignals(int fd)
{
    if (fd < 0)
        return;
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

void setSessionEndReason(unsigned long long, const std::wstring &) {}

} // namespace platform
