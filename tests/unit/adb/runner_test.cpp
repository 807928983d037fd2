// The runner against real child processes: the fake adb plays the outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "support/process.h"
#endif

#include "adb/runner.h"
#include "core/cmdline.h"
#include "devices/hint.h"
#include "support/fake_adb.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace testing_support;
using nlohmann::json;
using std::chrono::steady_clock;

namespace {

struct RunnerTest : ::testing::Test {
    FakeAdb fake;
    ScopedEnv scenario{"FAKE_ADB_SCENARIO", fake.scenarioPath().c_str()};
    ScopedEnv record{"FAKE_ADB_RECORD", fake.recordPath().c_str()};

    adb::RunResult run(long long seconds, std::vector<std::string> args) {
        return adb::runProgram(FAKE_ADB_PATH, core::Seconds(seconds), args);
    }
    static double since(steady_clock::time_point t) {
        return std::chrono::duration<double>(steady_clock::now() - t).count();
    }
};

TEST_F(RunnerTest, StdoutAndStderrInterleaveInWriteOrder) {
    fake.setRules(json::array({{{"args", {"x"}},
                                {"steps", {{{"err", "one"}}, {{"out", "two"}}, {{"err", "three"}}}}}}));
    auto r = run(15, {"x"});
    EXPECT_EQ(r.out, "onetwothree");
    EXPECT_FALSE(r.err);
}

TEST_F(RunnerTest, EmptyOutputIsNoError) {
    auto r = run(15, {"nothing"});
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err);
}

TEST_F(RunnerTest, NonZeroExitKeepsTheOutput) {
    fake.setRules(json::array({rule({"x"}, "error: device offline\n", 1)}));
    auto r = run(15, {"x"});
    EXPECT_EQ(r.out, "error: device offline\n");
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "exit status 1");
}

TEST_F(RunnerTest, DeadlineKillsTheChildAndKeepsWhatCame) {
    fake.setRules(json::array({{{"args", {"x"}}, {"steps", {{{"out", "partial"}}, {{"sleep", 30}}}}}}));
    auto t0 = steady_clock::now();
    auto r = run(1, {"x"});
    EXPECT_EQ(r.out, "partial");
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "timeout after 1s");
    EXPECT_EQ(devices::failureHint(r.out, r.err->message), "timeout") << "the word the device routes give";
    EXPECT_LT(since(t0), 3.0) << "the killed child closes its output, no grace wait is needed";
}

TEST_F(RunnerTest, ZeroLimitStartsNoChild) {
    auto r = run(0, {"x"});
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "timeout after 0s");
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(RunnerTest, GracePeriodEndsARunWhoseOutputAGrandchildHolds) {
    fake.setRules(json::array({{{"args", {"x"}}, {"steps", {{{"out", "started"}}, {{"linger", 8}}}}}}));
    auto t0 = steady_clock::now();
    auto r = run(30, {"x"});
    double took = since(t0);
    EXPECT_EQ(r.out, "started");
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err->message.find("grace period"), std::string::npos) << r.err->message;
    EXPECT_GT(took, 2.5);
    EXPECT_LT(took, 6.0);
}

#ifndef _WIN32
// At the end of the grace period the process that holds the output is ended
// with the child's group.
TEST_F(RunnerTest, GracePeriodEndsTheProcessThatHoldsTheOutput) {
    ScopedEnv pids{"FAKE_ADB_PIDS", fake.dir.str("pids").c_str()};
    fake.setRules(json::array({{{"args", {"x"}}, {"steps", {{{"out", "started"}}, {{"linger", 30}}}}}}));
    auto r = run(30, {"x"});
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err->message.find("grace period"), std::string::npos) << r.err->message;
    std::istringstream list(readText(fake.dir.path / "pids"));
    std::vector<std::string> ids{std::istream_iterator<std::string>(list), std::istream_iterator<std::string>()};
    ASSERT_EQ(ids.size(), 2u);
    for (const auto& id : ids) {
        // Killed, it is gone a moment later.
        for (int i = 0; i < 100 && processRunning("/proc/" + id); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(processRunning("/proc/" + id)) << id << " keeps running";
    }
}
#endif

TEST_F(RunnerTest, ArgumentsArriveWholeAndStdinIsAtItsEnd) {
    fake.setRules(json::array({{{"args", {"shell", "echo 'a b' \"$X\"; ls"}}, {"steps", {{{"stdin", true}}}}}}));
    auto r = run(15, {"shell", "echo 'a b' \"$X\"; ls"});
    EXPECT_EQ(r.out, "stdin:0\n");
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"shell", "echo 'a b' \"$X\"; ls"}));
}

TEST_F(RunnerTest, MissingExecutableNamesIt) {
    auto r = adb::runProgram("/nonexistent/adb", core::Seconds(15), {"version"});
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err->message.find("/nonexistent/adb"), std::string::npos) << r.err->message;
    EXPECT_EQ(r.err->kind, core::ErrorKind::NotFound);
    EXPECT_EQ(r.out, "");

    // A path that exists but cannot run is a start failure of another kind.
    auto folder = adb::runProgram("/", core::Seconds(15), {});
    ASSERT_TRUE(folder.err);
    EXPECT_EQ(folder.err->kind, core::ErrorKind::Other) << folder.err->message;
}

// Hard arguments, each of which must reach the child as exactly one argument
// (on Windows through a command line the child splits again).
TEST_F(RunnerTest, HardArgumentsArriveUnchanged) {
    const std::vector<std::string> hard = {
        "plain",
        "two words",
        "",
        "\"",
        "say \"hi\"",
        "trailing\\",
        "trailing space \\",
        "C:\\Program Files\\",
        "back\\\\\"slash",
        "\\\\server\\share",
        "a\tb",
        "&|<>^%PATH%!",
        "echo 'a b' \"$X\"; ls",
        "zażółć gęślą jaźń – Łukasz",
        " leading",
        "new\nline",
    };
    auto r = run(15, hard);
    EXPECT_FALSE(r.err);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0], hard);
}

TEST_F(RunnerTest, OutputPastTheCapStopsTheRun) {
    fake.setRules(json::array({{{"args", {"flood"}}, {"steps", {{{"zeros", 3 << 20}}, {{"sleep", 30}}}}}}));
    auto t0 = steady_clock::now();
    auto r = adb::runProgram(FAKE_ADB_PATH, core::Seconds(60), {"flood"}, adb::kGracePeriod, size_t(1) << 20);
    EXPECT_LT(since(t0), 10.0) << "the child is stopped, not waited for";
    EXPECT_EQ(r.out.size(), size_t(1) << 20);
    EXPECT_EQ(r.out, std::string(size_t(1) << 20, '\0'));
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "output cut at 1 MiB; the run was stopped");
    EXPECT_EQ(devices::failureHint(r.out, r.err->message), "output-cut") << "the word the device routes give";

    fake.setRules(json::array({{{"args", {"fits"}}, {"steps", {{{"zeros", 1 << 20}}}}}}));
    auto fits = adb::runProgram(FAKE_ADB_PATH, core::Seconds(60), {"fits"}, adb::kGracePeriod, size_t(1) << 20);
    EXPECT_FALSE(fits.err) << "exactly at the cap is whole";
    EXPECT_EQ(fits.out.size(), size_t(1) << 20);
}

// Once endAll has been called nothing can start a run among those runs any
// more, but the last one; runs elsewhere are not touched.
TEST_F(RunnerTest, EndAllRunsEndsTheRunsUnderWayAndStartsNoMore) {
    fake.setRules(json::array({{{"args", {"long"}}, {"steps", {{{"out", "began"}}, {{"sleep", 30}}}}}}));
    adb::Runs runs;
    auto t0 = steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(steady_clock::now() - t0).count(); };
    auto running = std::async(std::launch::async, [&] { return runs.run(FAKE_ADB_PATH, core::Seconds(60), {"long"}); });
    while (fake.calls().empty() && since() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    runs.endAll();
    auto r = running.get();
    EXPECT_LT(since(), 10) << "the run under way went on";
    EXPECT_EQ(r.out, "began");
    EXPECT_TRUE(r.err);
    auto late = runs.run(FAKE_ADB_PATH, core::Seconds(60), {"long"});
    ASSERT_TRUE(late.err);
    EXPECT_EQ(late.err->message, "not started: the connector is stopping");
    EXPECT_EQ(fake.calls().size(), 1u) << "nothing started after endAll";
    auto last = runs.runLast(FAKE_ADB_PATH, core::Seconds(15), {"kill-server"});
    EXPECT_FALSE(last.err) << "the last run runs";
    EXPECT_EQ(fake.calls().size(), 2u);
    auto elsewhere = adb::runProgram(FAKE_ADB_PATH, core::Seconds(15), {"version"});
    EXPECT_FALSE(elsewhere.err) << "a run that is not among them starts";
}

// The longest command line the system takes runs whole; one unit more is
// refused before anything starts, with an error that says why.
TEST_F(RunnerTest, ArgumentsPastTheSystemsLimitAreRefusedBeforeAnythingRuns) {
#ifdef _WIN32
    // In UTF-16 units with the final NUL; the path and "shell" come first.
    const size_t before = core::windowsCommandLine(FAKE_ADB_PATH, {"shell"}).size() + 1;
    const size_t longest = core::kWindowsCommandLineUnits - 1 - before;
#else
    // One argument of 32 pages with its NUL.
    const size_t longest = 32 * size_t(::sysconf(_SC_PAGESIZE)) - 1;
#endif
    struct Case { size_t size; bool runs; } cases[] = {{longest, true}, {longest + 1, false}};
    for (const auto& k : cases) {
        auto callsBefore = fake.calls().size();
        auto r = run(15, {"shell", std::string(k.size, 'x')});
        if (k.runs) {
            EXPECT_FALSE(r.err) << k.size << ": " << r.err->message;
            ASSERT_EQ(fake.calls().size(), callsBefore + 1) << k.size;
            EXPECT_EQ(fake.calls().back().back().size(), k.size);
        } else {
            ASSERT_TRUE(r.err) << k.size;
            EXPECT_NE(r.err->message.find("command line too long"), std::string::npos) << r.err->message;
            EXPECT_EQ(fake.calls().size(), callsBefore) << "nothing ran";
        }
    }
}

#ifndef _WIN32
// All arguments and the environment together past ARG_MAX.
TEST_F(RunnerTest, AnEnvironmentPastTheSystemsLimitIsRefusedBeforeAnythingRuns) {
    const size_t each = 100000;
    std::vector<std::unique_ptr<ScopedEnv>> filler;
    for (size_t total = 0; total <= size_t(::sysconf(_SC_ARG_MAX)); total += each)
        filler.push_back(std::make_unique<ScopedEnv>("KORVANE_FILLER_" + std::to_string(filler.size()),
                                                     std::string(each, 'x').c_str()));
    auto r = run(15, {"version"});
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err->message.find("command line too long"), std::string::npos) << r.err->message;
    EXPECT_NE(r.err->message.find("environment"), std::string::npos) << r.err->message;
    EXPECT_TRUE(fake.calls().empty());
}

// A child whose status another waiter takes (here: SIGCHLD ignored, so the
// system reaps it) ends the wait at once instead of being waited for until
// the deadline.
TEST_F(RunnerTest, AChildReapedElsewhereEndsTheWait) {
    fake.setRules(json::array({rule({"x"}, "done")}));
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
    auto t0 = steady_clock::now();
    auto r = run(15, {"x"});
    double took = since(t0);
    ::sigaction(SIGCHLD, &old, nullptr);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(r.out, "done");
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "exit status unknown: another waiter took it");
}
#endif

#ifndef _WIN32
TEST_F(RunnerTest, EachChildLeadsAGroupOfItsOwnAndTheDeadlineEndsIt) {
    fake.setRules(json::array({{{"args", {"group"}}, {"steps", {{{"spawn", "cut -d' ' -f1,5 /proc/$PPID/stat"}}}}}}));
    auto g = run(15, {"group"});
    auto fields = g.out.substr(0, g.out.find('\n'));
    ASSERT_NE(fields.find(' '), std::string::npos) << g.out;
    EXPECT_EQ(fields.substr(0, fields.find(' ')), fields.substr(fields.find(' ') + 1)) << "pid and group: " << fields;

    // A helper the child left behind goes with it at the deadline.
    ScopedEnv pids{"FAKE_ADB_PIDS", fake.dir.str("pids").c_str()};
    fake.setRules(json::array({{{"args", {"helper"}}, {"steps", {{{"linger", 30}}, {{"sleep", 30}}}}}}));
    auto r = run(1, {"helper"});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "timeout after 1s");
    std::string list = readText(fake.dir.path / "pids");
    std::vector<std::string> ids;
    for (size_t at = 0; at < list.size();) {
        size_t nl = list.find('\n', at);
        ids.push_back(list.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(ids.size(), 2u) << list;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const auto& id : ids) EXPECT_FALSE(processRunning("/proc/" + id)) << id;
}

TEST_F(RunnerTest, NoDescriptorOfOursReachesTheChild) {
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 3);
    fake.setRules(json::array({{{"args", {"fds"}}, {"steps", {{{"spawn", "ls /proc/self/fd"}}}}}}));
    auto r = run(15, {"fds"});
    ::close(leaky);
    // ls itself sees 0, 1, 2 and the folder it reads.
    EXPECT_EQ(r.out, "0\n1\n2\n3\n");
}
#endif

TEST_F(RunnerTest, RunsAreNotSerialised) {
    fake.setRules(json::array({{{"args", {"slow"}}, {"steps", {{{"sleep", 1}}, {{"out", "done"}}}}}}));
    auto t0 = steady_clock::now();
    std::vector<std::future<adb::RunResult>> runs;
    for (int i = 0; i < 10; ++i) runs.push_back(std::async(std::launch::async, [&] { return run(15, {"slow"}); }));
    for (auto& f : runs) EXPECT_EQ(f.get().out, "done");
    EXPECT_LT(since(t0), 5.0) << "ten one-second runs at once";
}

TEST(ExitText, DecimalBelow65536ElseHex) {
    EXPECT_EQ(adb::exitText(1, 0), "exit status 1");
    EXPECT_EQ(adb::exitText(65535, 0), "exit status 65535");
    EXPECT_EQ(adb::exitText(65536, 0), "exit status 0x10000");
    EXPECT_EQ(adb::exitText(0xC0000005LL, 0), "exit status 0xc0000005");
    EXPECT_EQ(adb::exitText(0, 9), "signal: killed");
}

} // namespace

namespace {

// Runs that flood at once share one budget: together they hold no more than
// it, each is cut with the error of a run past its own bound, and the budget
// is whole again once their results (and whatever carries their output) are
// gone, not before.
TEST_F(RunnerTest, OutputBudgetIsSharedByAllRuns) {
    const size_t budget = size_t(2) << 20;
    fake.setRules(json::array({{{"args", {"flood"}}, {"steps", {{{"zeros", 3 << 20}}, {{"sleep", 30}}}}}}));
    auto flood = [&] { return adb::runProgram(FAKE_ADB_PATH, core::Seconds(60), {"flood"}, adb::kGracePeriod,
                                              adb::kMaxOutput, budget); };
    auto t0 = steady_clock::now();
    auto a = std::async(std::launch::async, flood), b = std::async(std::launch::async, flood);
    adb::RunResult ra = a.get(), rb = b.get();
    EXPECT_LT(since(t0), 20.0) << "the children are stopped, not waited for";
    EXPECT_LE(ra.out.size() + rb.out.size(), budget);
    for (const auto* r : {&ra, &rb}) {
        ASSERT_TRUE(r->err);
        std::string size = r->out.size() % (1 << 20) == 0 ? std::to_string(r->out.size() >> 20) + " MiB"
                                                          : std::to_string(r->out.size()) + " bytes";
        EXPECT_EQ(r->err->message, "output cut at " + size + "; the run was stopped");
        EXPECT_EQ(r->out, std::string(r->out.size(), '\0'));
    }
    // A buffer that grows is counted twice while it is copied: a run alone
    // holds half the budget for sure.
    fake.setRules(json::array({{{"args", {"fits"}}, {"steps", {{{"zeros", 3 << 18}}}}}}));
    auto fits = [&] {
        return adb::runProgram(FAKE_ADB_PATH, core::Seconds(60), {"fits"}, adb::kGracePeriod, adb::kMaxOutput,
                               budget);
    };
    auto whileHeld = fits();
    ASSERT_TRUE(whileHeld.err) << "the outputs of the runs that ended still hold the budget";
    EXPECT_LT(whileHeld.out.size(), size_t(3) << 18);
    whileHeld = {};
    ra = {};
    rb = {};
    EXPECT_EQ(adb::outputHeld(), 0u);
    auto after = fits();
    EXPECT_FALSE(after.err) << "the budget is given back when the outputs go";
    EXPECT_EQ(after.out.size(), size_t(3) << 18);
    EXPECT_GT(adb::outputHeld(), size_t(3) << 18) << "counted for as long as its output is kept";
    adb::RunResult copy = after;
    after = {};
    EXPECT_GT(adb::outputHeld(), size_t(3) << 18) << "a copy of the result keeps it";
    copy = {};
    EXPECT_EQ(adb::outputHeld(), 0u);
}

// A run that finds no room for its start share waits for it; one that gets
// none within the wait is cut before adb starts; and a small run still
// starts at once while large outputs hold all the budget that growth may
// take.
TEST_F(RunnerTest, ARunWaitsForItsStartShareOrIsCutUnstarted) {
    fake.setRules(json::array({{{"args", {"small"}}, {"steps", {{{"out", "ok"}}}}},
                               {{"args", {"flood"}}, {"steps", {{{"zeros", 3 << 20}}}}}}));
    const size_t kib = 1024;
    auto small = [&](size_t all, std::chrono::milliseconds wait) {
        return adb::runProgram(FAKE_ADB_PATH, core::Seconds(60), {"small"}, adb::kGracePeriod, adb::kMaxOutput,
                               adb::OutputBudget(all, 64 * kib, wait));
    };
    {
        // Two start shares fill a budget of 128 KiB.
        auto a = small(128 * kib, std::chrono::milliseconds(0));
        auto b = small(128 * kib, std::chrono::milliseconds(0));
        ASSERT_FALSE(a.err);
        ASSERT_FALSE(b.err);
        auto t0 = steady_clock::now();
        auto refused = small(128 * kib, std::chrono::milliseconds(300));
        EXPECT_GE(since(t0), 0.29) << "it waited for room";
        ASSERT_TRUE(refused.err);
        EXPECT_EQ(refused.err->message, "output cut at 0 bytes; the run was stopped");
        EXPECT_EQ(devices::failureHint(refused.out, refused.err->message), "output-cut");
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(fake.calls().size(), 2u) << "adb never started";

        // Room that comes within the wait is taken, and the run goes on.
        auto waiting = std::async(std::launch::async, [&] { return small(128 * kib, std::chrono::seconds(30)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(fake.calls().size(), 2u) << "still waiting";
        a = {};
        auto late = waiting.get();
        EXPECT_FALSE(late.err);
        EXPECT_EQ(late.out, "ok");
    }
    {
        // Floods of 1 MiB each, all kept, until one can grow no more: growth
        // stops short of the last sixteenth of the budget, so a small run's
        // start share still finds room at once.
        const size_t all = size_t(4) << 20;
        std::vector<adb::RunResult> kept;
        while (kept.size() < 16 && (kept.empty() || kept.back().out.size() > 64 * kib))
            kept.push_back(adb::runProgram(FAKE_ADB_PATH, core::Seconds(60), {"flood"}, adb::kGracePeriod,
                                           size_t(1) << 20, adb::OutputBudget(all, 64 * kib, std::chrono::seconds(0))));
        ASSERT_LE(kept.back().out.size(), 64 * kib) << "the floods filled all that growth may take";
        EXPECT_LE(adb::outputHeld() - 64 * kib, all - all / 16) << "beside the last one's start share";
        auto t0 = steady_clock::now();
        auto quick = small(all, std::chrono::seconds(30));
        EXPECT_LT(since(t0), 10.0) << "no wait for the floods' outputs to go";
        EXPECT_FALSE(quick.err);
        EXPECT_EQ(quick.out, "ok");
    }
    EXPECT_EQ(adb::outputHeld(), 0u);
}

} // namespace

namespace {

TEST_F(RunnerTest, StandardErrorToAFileLeavesTheOutputByteForByte) {
    TempDir dir;
    std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    writeText(dir.path / "image", png);
    fake.setRules(json::array({{{"args", {"x"}},
                                {"steps", {{{"err", "* daemon started successfully\n"}}, {{"cat", utf8(dir.path / "image")}},
                                           {{"err", "late words\n"}}}}}}));
    adb::RunOptions options;
    options.errorsTo = dir.str("errors.txt");
    auto r = adb::runProgram(FAKE_ADB_PATH, core::Seconds(15), {"x"}, adb::kGracePeriod, adb::kMaxOutput, {},
                             nullptr, false, options);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.out, png);
    EXPECT_EQ(readText(dir.path / "errors.txt"), "* daemon started successfully\nlate words\n");
}

TEST_F(RunnerTest, ACancelledRunEndsItsChildAndFails) {
    fake.setRules(json::array({{{"args", {"x"}}, {"steps", {{{"out", "started"}}, {{"sleep", 60}}}}}}));
    auto start = steady_clock::now();
    adb::RunOptions options;
    options.cancelled = [start] { return steady_clock::now() - start > std::chrono::milliseconds(300); };
    auto r = adb::runProgram(FAKE_ADB_PATH, core::Seconds(90), {"x"}, adb::kGracePeriod, adb::kMaxOutput, {}, nullptr,
                             false, options);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "cancelled");
    EXPECT_EQ(r.out, "started");
    // Long before the child's own minute, whatever the machine's load.
    EXPECT_LT(since(start), 45.0);
}

} // namespace

namespace {

TEST_F(RunnerTest, ARunThatGoesOnGivesItsOutputAsItComesAndEndsWhenToldSo) {
    fake.setRules(json::array({{{"args", {"x"}},
                                {"steps", {{{"out", "one"}}, {{"sleep", 0.3}}, {{"out", "two"}}, {{"sleep", 60}}}}}}));
    std::string seen;
    adb::RunOptions options;
    options.onOutput = [&](std::string_view part) {
        seen += part;
        return seen != "onetwo";
    };
    auto start = steady_clock::now();
    auto r = adb::runProgram(FAKE_ADB_PATH, core::Seconds(90), {"x"}, adb::kGracePeriod, adb::kMaxOutput, {}, nullptr,
                             false, options);
    EXPECT_EQ(seen, "onetwo");
    EXPECT_EQ(r.out, "") << "what the taker had is kept nowhere else";
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "cancelled");
    EXPECT_LT(since(start), 45.0);
}

TEST_F(RunnerTest, IdleIsCalledWhateverComesAndItsIntervalIsReadAfresh) {
    fake.setRules(json::array({{{"args", {"x"}}, {"steps", {{{"sleep", 60}}}}}}));
    int calls = 0;
    adb::RunOptions options;
    options.idleEvery = std::chrono::milliseconds(30000);
    options.onOutput = [](std::string_view) { return true; };
    // The first call shortens the interval: the next ones come soon after.
    options.idle = [&] {
        ++calls;
        options.idleEvery = std::chrono::milliseconds(20);
        return calls < 5;
    };
    options.idleEvery = std::chrono::milliseconds(50);
    auto start = steady_clock::now();
    auto r = adb::runProgram(FAKE_ADB_PATH, core::Seconds(90), {"x"}, adb::kGracePeriod, adb::kMaxOutput, {}, nullptr,
                             false, options);
    EXPECT_EQ(calls, 5);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "cancelled");
    EXPECT_LT(since(start), 45.0);
}

TEST_F(RunnerTest, AStopFromAnotherThreadEndsTheRunAndAnyLaterOne) {
    fake.setRules(json::array({{{"args", {"x"}}, {"steps", {{{"out", "up"}}, {{"sleep", 60}}}}}}));
    auto stop = std::make_shared<adb::RunStop>();
    adb::RunOptions options;
    options.stop = stop;
    options.onOutput = [&](std::string_view) {
        // The run is under way: another thread stops it.
        std::thread([stop] { stop->stop(); }).detach();
        return true;
    };
    auto start = steady_clock::now();
    auto r = adb::runProgram(FAKE_ADB_PATH, core::Seconds(90), {"x"}, adb::kGracePeriod, adb::kMaxOutput, {}, nullptr,
                             false, options);
    ASSERT_TRUE(r.err);
    EXPECT_LT(since(start), 45.0);
    EXPECT_TRUE(stop->stopped());
    auto later = adb::runProgram(FAKE_ADB_PATH, core::Seconds(90), {"x"}, adb::kGracePeriod, adb::kMaxOutput, {},
                                 nullptr, false, options);
    ASSERT_TRUE(later.err);
    EXPECT_EQ(later.err->message, "cancelled");
    EXPECT_LT(since(start), 45.0);
}

} // namespace
