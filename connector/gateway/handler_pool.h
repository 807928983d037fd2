#pragma once
// Threads for request handlers, reused: a job goes to an idle thread, and
// when none is idle a new one starts, so a 30 s shell or a scan never holds up
// another request. A thread idle for a while ends.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace gateway {

class HandlerPool {
public:
    explicit HandlerPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
    ~HandlerPool();
    HandlerPool(const HandlerPool&) = delete;

    // Runs `job` on a thread of the pool; false when no thread can be had.
    bool run(std::function<void()> job);

    size_t threads() const;  // alive now
    size_t idleThreads() const;  // waiting for a job now

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        size_t idle = 0;
        size_t alive = 0;
        bool stopping = false;
        std::condition_variable gone;
        std::chrono::steady_clock::time_point lastTrim{};
    };
    static void work(std::shared_ptr<Shared> shared, std::chrono::milliseconds idleLimit);

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds idleLimit_;
};

} // namespace gateway
