// POSIX side of the console.
#include "platform/console.h"

#include <cerrno>

#include <unistd.h>

#include "core/log.h"

namespace platform {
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

// The C library's local time is the system's here.
std::string localTimeOfDay() { return core::libraryTimeOfDay(); }

void waitForEnter() {
    char c;
    for (;;) {
        ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return;
    }
}

} // namespace platform
