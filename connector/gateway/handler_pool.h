#pragma once
// Threads for request handlers, reused: a job goes to an idle thread, and
// when none is idle a new one starts, so a 30 s shell or a scan never holds up
// another request. A thread idle for a while ends. New threads are started
// by one starter thread of the pool's: a start can take milliseconds on a
// busy machine, and the I/O thread that hands a job on serves others meanwhile.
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

    // Runs `job` on a thread of the pool. With no idle thread, the pool's
    // starter starts one for it, so the caller (an I/O thread) never waits
    // for a thread's start; when none can be had, `noThread` runs on the
    // starter in place of the job. False when the job cannot even be handed
    // on (nothing ran, neither callback will).
    bool run(std::function<void()> job, std::function<void()> noThread = {});

    size_t threads() const;  // handler threads alive now, the starter not counted
    size_t idleThreads() const;  // waiting for a job now

private:
    struct Pending {
        std::function<void()> job, noThread;
    };
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        size_t idle = 0;
        size_t alive = 0;
        bool stopping = false;
        std::condition_variable gone;
        std::chrono::steady_clock::time_point lastTrim{};
        // Jobs that wait for a thread to be started for them, and the one
        // thread that starts them.
        std::deque<Pending> toStart;
        std::condition_variable starterWake;
        bool starterAlive = false;
    };
    static void work(std::shared_ptr<Shared> shared, std::chrono::milliseconds idleLimit, std::function<void()> first);
    static void starter(std::shared_ptr<Shared> shared, std::chrono::milliseconds idleLimit);
    // With the lock held in `hold`: a new thread whose first job is `job`,
    // started without the lock; false (and no thread) when none can be had.
    static bool startWorker(const std::shared_ptr<Shared>& shared, std::unique_lock<std::mutex>& hold,
                            std::chrono::milliseconds idleLimit, std::function<void()> job);

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds idleLimit_;
};

} // namespace gateway
