// The POSIX side of the children: detached programs and the reaping of runs.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "adb/runner.h"
#include "platform/process.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

bool waitFor(const std::function<bool()>& done, std::chrono::seconds within) {
    auto until = Clock::now() + within;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// While a detached program is alive, its reaper waits for it: a reaper that
// waited for any child would take the status of one of these runs.
TEST(DetachedProgram, RunsAndOtherRunsKeepTheirExitStatuses) {
    TempDir dir;
    const std::string made = dir.str("made");
    platform::startProgram("sh", {"-c", "sleep 1; : > \"$0\"", made});

    std::vector<std::future<adb::RunResult>> runs;
    for (int i = 0; i < 16; ++i)
        runs.push_back(std::async(std::launch::async, [] {
            return adb::runProgram("/bin/sh", core::Seconds(15), {"-c", "exit 3"});
        }));
    for (auto& f : runs) {
        auto r = f.get();
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err->message, "exit status 3");
    }
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(made); }, std::chrono::seconds(15)))
        << "the detached program never ran";
    // Its end is taken by its own reaper, and runs after it keep theirs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 4; ++i) {
        auto r = adb::runProgram("/bin/sh", core::Seconds(15), {"-c", "exit 5"});
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err->message, "exit status 5");
    }
}

// A killed child that the system still holds (here a tracer of another
// process holds its end until it lets go) outlasts the bounded wait of its
// Process; it is reaped once it has ended, and leaves no zombie.
TEST(ProcessEnd, AChildHeldPastItsKillIsReapedOnceItEnds) {
    std::optional<platform::Process> p;
    {
        auto started = platform::spawnPiped("/bin/sh", {"-c", "echo $$; exec sleep 60"});
        ASSERT_TRUE(started) << started.error().message;
        p.emplace(std::move(*started));
    }
    std::string line;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && Clock::now() < until) platform::readOutput(*p, line, platform::Millis(100));
    ASSERT_NE(line.find('\n'), std::string::npos) << line;
    const pid_t child = pid_t(std::stoi(line));
    const std::string entry = "/proc/" + std::to_string(child);

    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t tracer = ::fork();
    ASSERT_GE(tracer, 0);
    if (tracer == 0) {
        // Only calls that are safe after fork: attach, say so, wait to be let go.
        ::close(ready[0]);
        ::close(release[1]);
        char ok = ::ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char b;
        (void)!::read(release[0], &b, 1);
        ::_exit(0);  // the tracee, now a zombie, goes back to its parent
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    auto letGo = [&] {
        if (release[1] < 0) return;
        ::close(release[1]);
        release[1] = -1;
        ::waitpid(tracer, nullptr, 0);
    };
    if (ok != 'y') {
        letGo();
        GTEST_SKIP() << "no tracer can attach here (ptrace refused)";
    }

    auto t0 = Clock::now();
    p.reset();  // killed, but its end is held: the wait gives up
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_TRUE(std::filesystem::exists(entry)) << "the tracer should still hold it";
    EXPECT_FALSE(processRunning(entry)) << "it was killed";

    letGo();
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(entry); }, std::chrono::seconds(15)))
        << "the child stays a zombie: nobody reaps it";
}

} // namespace
