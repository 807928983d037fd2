// POSIX side of the shutdown signals and the exit.
#include "platform/signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix_errors.h"

namespace platform {
namespace {

int shutdownPipe[2] = {-1, -1};

void onShutdownSignal(int) {
    int saved = errno;
    char b = 1;
    [[maybe_unused]] auto n = ::write(shutdownPipe[1], &b, 1);
    errno = saved;
}

} // namespace

core::Status subscribeShutdownSignals() {
    if (::pipe2(shutdownPipe, O_CLOEXEC) != 0) return core::fail("pipe: " + errnoText(errno));
    if (::fcntl(shutdownPipe[1], F_SETFL, O_NONBLOCK) != 0) return core::fail("fcntl: " + errnoText(errno));
    struct sigaction sa {};
    sa.sa_handler = onShutdownSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // SIGHUP is how closing the terminal window reaches a program.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(sig, &sa, nullptr) != 0) return core::fail("sigaction: " + errnoText(errno));
    return {};
}

void waitShutdownSignal() {
    char b;
    for (;;) {
        ssize_t n = ::read(shutdownPipe[0], &b, 1);
        if (n == 1) return;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // No pipe: nothing can wake us.
            for (;;) ::pause();
        }
    }
}

void exitNow(int status) { ::_exit(status); }

} // namespace platform
