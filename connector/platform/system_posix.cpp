// POSIX side of the command line, the environment, random bytes and memory.
#include "platform/system.h"

#include <cerrno>
#include <cstdlib>

#include <malloc.h>
#include <sys/random.h>

#include "platform/posix_errors.h"

namespace platform {

// The range stops before argv[argc], a null pointer, which no string can be built from.
std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void returnFreeMemory() { ::malloc_trim(0); }

core::Result<std::string> randomBytes(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    // getrandom may hand over fewer bytes than asked for, so each pass fills on from got; with n
    // of 0 nothing is read.
    while (got < n) {
        ssize_t r = ::getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            // A signal came before any byte was read; ask again.
            if (errno == EINTR) continue;
            return core::fail("getrandom: " + errnoText(errno));
        }
        got += size_t(r);
    }
    return out;
}

bool isWindows() { return false; }

std::optional<std::string> getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

} // namespace platform
