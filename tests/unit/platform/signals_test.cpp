// The shutdown signals' set-up on POSIX, in child processes of their own:
// it changes the process's signal handling.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/signals.h"

namespace {

// With no descriptor left for the pipe the handlers write to, the set-up
// says so instead of leaving a watcher that nothing can wake.
void subscribeWithoutDescriptors() {
    // One free descriptor below the limit: a pipe needs two.
    int lowestFree = ::dup(0);
    if (lowestFree < 0) std::_Exit(11);
    ::close(lowestFree);
    rlimit cap{rlim_t(lowestFree) + 1, rlim_t(lowestFree) + 1};
    if (::setrlimit(RLIMIT_NOFILE, &cap) != 0) std::_Exit(10);
    auto st = platform::subscribeShutdownSignals();
    if (st) {
        std::fprintf(stderr, "set up without a descriptor\n");
        std::_Exit(1);
    }
    std::fprintf(stderr, "%s\n", st.error().message.c_str());
    std::_Exit(st.error().message.rfind("pipe: ", 0) == 0 ? 0 : 2);
}

// Set up, a termination signal reaches the waiting watcher.
void subscribeAndSignal() {
    if (!platform::subscribeShutdownSignals()) std::_Exit(1);
    ::kill(::getpid(), SIGTERM);
    platform::waitShutdownSignal();
    std::_Exit(0);
}

TEST(ShutdownSignalsDeathTest, ASetUpThatFailsSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(subscribeWithoutDescriptors(), ::testing::ExitedWithCode(0), "^pipe: ");
    EXPECT_EXIT(subscribeAndSignal(), ::testing::ExitedWithCode(0), "");
}

} // namespace
