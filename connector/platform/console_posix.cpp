// POSIX side of the console, the command line, the shutdown signals and exit.
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <ctime>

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

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void consoleSetup(const std::string&) {}

namespace {
void writeFd(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(size_t(n));
    }
}
} // namespace

void writeStdout(std::string_view text) { writeFd(1, text); }
void writeStderr(std::string_view text) { writeFd(2, text); }

std::string localTimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

void waitForEnter() {
    char c;
    for (;;) {
        ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return;
    }
}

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
