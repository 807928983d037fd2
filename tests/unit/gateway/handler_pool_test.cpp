#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "gateway/handler_pool.h"

using namespace gateway;
using namespace std::chrono_literals;

namespace {

TEST(HandlerPool, ThreadsAreReusedAndNoJobWaits) {
    HandlerPool pool(10s);
    // One job after the other: the same thread serves them all.
    for (int i = 0; i < 20; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        ASSERT_TRUE(pool.run([done] { done->set_value(); }));
        finished.wait();
        // The next job goes to that thread once it waits again, however slow the machine.
        auto until = std::chrono::steady_clock::now() + 5s;
        while (pool.idleThreads() < 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(pool.idleThreads(), 1u);
    }
    EXPECT_EQ(pool.threads(), 1u);

    // Ten jobs that block at once: each gets a thread of its own at once.
    // The jobs hold what they use: they may still be returning when the test ends.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto running = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.run([gate, running] {
        ++*running;
        gate.wait();
    }));
    auto until = std::chrono::steady_clock::now() + 5s;
    while (*running < 10 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(running->load(), 10) << "a job waited for another to finish";
    EXPECT_EQ(pool.threads(), 10u);
    release.set_value();
}

TEST(HandlerPool, IdleThreadsEnd) {
    HandlerPool pool(50ms);
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    ASSERT_TRUE(pool.run([done] { done->set_value(); }));
    finished.wait();
    auto until = std::chrono::steady_clock::now() + 5s;
    while (pool.threads() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.threads(), 0u);
    auto again = std::make_shared<std::promise<void>>();
    auto ran = again->get_future();
    ASSERT_TRUE(pool.run([again] { again->set_value(); })) << "a new thread starts after the old one ended";
    EXPECT_EQ(ran.wait_for(5s), std::future_status::ready);
}

} // namespace
