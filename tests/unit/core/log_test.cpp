#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/log.h"
#include "support/capture_stdout.h"

TEST(Say, TimestampedLine) {
    testing_support::CaptureStdout console;
    core::say("Port %d jest zajęty %q", {8766, "x"});
    std::string out = console.text();
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d\d:\d\d:\d\d\] Port 8766 jest zajęty "x"\n)"))) << out;
}

TEST(Say, LinesFromTwoThreadsStayWhole) {
    testing_support::CaptureStdout console;
    std::string a(3000, 'a'), b(3000, 'b');
    auto writer = [](const std::string& msg) {
        for (int i = 0; i < 200; ++i) core::say("%s", {msg});
    };
    std::thread t1(writer, a), t2(writer, b);
    t1.join();
    t2.join();
    std::string text = console.text();
    auto lines = core::splitLines(text);
    ASSERT_EQ(lines.size(), 401u);
    int as = 0, bs = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 11u + 3000) << "line " << i;
        std::string_view msg = lines[i].substr(11);
        if (msg == a) ++as;
        else if (msg == b) ++bs;
        else FAIL() << "mixed line " << i;
    }
    EXPECT_EQ(as, 200);
    EXPECT_EQ(bs, 200);
}

TEST(Say, QueuedLinesKeepTheirOrderAndAStalledConsoleHoldsUpNoOne) {
    std::mutex lock;
    std::string written;
    std::promise<void> unstall;
    std::shared_future<void> stall = unstall.get_future().share();
    core::setLogOutput({[] { return std::string("12:00:00"); },
                        [&](std::string_view line) {
                            stall.wait();  // a console in selection mode
                            std::lock_guard<std::mutex> hold(lock);
                            written += line;
                        },
                        true});
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) core::say("line %d", {i});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "say waited for the console";
    unstall.set_value();
    core::flushLog();
    std::string want;
    for (int i = 0; i < 100; ++i) want += "[12:00:00] line " + std::to_string(i) + "\n";
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(written, want);
    }
    core::setLogOutput({[] { return std::string("00:00:00"); },
                        [](std::string_view line) {
                            std::fwrite(line.data(), 1, line.size(), stdout);
                            std::fflush(stdout);
                        },
                        false});
}

namespace {
void consoleOutputAgain() {
    core::setLogOutput({[] { return std::string("00:00:00"); },
                        [](std::string_view line) {
                            std::fwrite(line.data(), 1, line.size(), stdout);
                            std::fflush(stdout);
                        },
                        false});
}
} // namespace

// A console that nobody reads (a paused terminal, a full pipe) holds at most
// the queue's bound; the rest is counted, and the count is written where the
// lost lines stood once the console moves again.
TEST(Say, AStalledConsoleHoldsABoundedQueueAndCountsWhatItDrops) {
    struct Case { size_t messageBytes; size_t lines; size_t kept; const char* why; } cases[] = {
        {10, core::kLogQueueLines + 100, core::kLogQueueLines, "the bound in lines"},
        {300000, 10, 3, "the bound in bytes: three lines of 300 kB fit in 1 MiB"},
    };
    for (const auto& k : cases) {
        std::mutex lock;
        std::vector<std::string> written;
        std::promise<void> entered, unstall;
        std::shared_future<void> stall = unstall.get_future().share();
        bool first = true;
        core::setLogOutput({[] { return std::string("12:00:00"); },
                            [&](std::string_view line) {
                                if (std::exchange(first, false)) {
                                    entered.set_value();
                                    stall.wait();
                                }
                                std::lock_guard<std::mutex> hold(lock);
                                written.emplace_back(line);
                            },
                            true});
        auto message = [&](size_t i) { return std::to_string(i) + std::string(k.messageBytes, '.'); };
        core::say("%s", {message(0)});
        entered.get_future().wait();  // the writer is stuck in its first line
        auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 1; i <= k.lines; ++i) core::say("%s", {message(i)});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "say waited for the console";
        unstall.set_value();
        core::flushLog(std::chrono::seconds(20));
        core::say("after");
        core::flushLog(std::chrono::seconds(20));
        consoleOutputAgain();

        std::lock_guard<std::mutex> hold(lock);
        size_t dropped = k.lines - k.kept;
        std::string count = std::to_string(dropped);
        ASSERT_EQ(written.size(), k.kept + 3) << k.why;
        for (size_t i = 0; i <= k.kept; ++i) EXPECT_EQ(written[i], "[12:00:00] " + message(i) + "\n") << k.why << i;
        EXPECT_EQ(written[k.kept + 1],
                  "[12:00:00] Pominięto wierszy konsoli: " + count + " / Console lines dropped: " + count + "\n")
            << k.why;
        EXPECT_EQ(written[k.kept + 2], "[12:00:00] after\n") << k.why;
    }
}
