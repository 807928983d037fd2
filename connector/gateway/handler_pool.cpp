#include "gateway/handler_pool.h"

#include <system_error>
#include <thread>

#include "core/memory_reserve.h"
#include "core/thread_start.h"
#include "platform/system.h"

namespace gateway {

HandlerPool::HandlerPool(std::chrono::milliseconds idleLimit)
    : shared_(std::make_shared<Shared>()), idleLimit_(idleLimit) {}

HandlerPool::~HandlerPool() {
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->stopping = true;
    shared_->wake.notify_all();
    shared_->starterWake.notify_all();
    shared_->gone.wait(hold, [&] { return shared_->alive == 0 && !shared_->starterAlive; });
}

size_t HandlerPool::threads() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->alive;
}

size_t HandlerPool::idleThreads() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->idle;
}

bool HandlerPool::startWorker(const std::shared_ptr<Shared>& shared, std::unique_lock<std::mutex>& hold,
                              std::chrono::milliseconds idleLimit, std::function<void()> job) {
    ++shared->alive;
    hold.unlock();
    bool started = core::startDetachedThread(work, shared, idleLimit, std::move(job));
    hold.lock();
    if (!started) {
        --shared->alive;
        shared->gone.notify_all();
    }
    return started;
}

bool HandlerPool::run(std::function<void()> job, std::function<void()> noThread) {
    std::unique_lock<std::mutex> hold(shared_->lock);
    // Only as many queued jobs as idle threads to take them: never a wait.
    if (shared_->idle > shared_->jobs.size()) {
        shared_->jobs.push_back(std::move(job));
        shared_->wake.notify_one();
        return true;
    }
    if (!shared_->starterAlive && !shared_->stopping)
        shared_->starterAlive = core::startDetachedThread(starter, shared_, idleLimit_);
    if (shared_->starterAlive) {
        shared_->toStart.push_back({std::move(job), std::move(noThread)});
        shared_->starterWake.notify_one();
        return true;
    }
    // No starter to be had: the thread is started here.
    return startWorker(shared_, hold, idleLimit_, std::move(job));
}

void HandlerPool::starter(std::shared_ptr<Shared> shared, std::chrono::milliseconds idleLimit) {
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        shared->starterWake.wait(hold, [&] { return !shared->toStart.empty() || shared->stopping; });
        if (shared->toStart.empty()) break;  // stopping
        Pending next = std::move(shared->toStart.front());
        shared->toStart.pop_front();
        // A thread that became idle meanwhile takes it at once.
        if (!shared->stopping && shared->idle > shared->jobs.size()) {
            shared->jobs.push_back(std::move(next.job));
            shared->wake.notify_one();
            continue;
        }
        if (!shared->stopping && startWorker(shared, hold, idleLimit, std::move(next.job))) continue;
        if (next.noThread) {
            hold.unlock();
            try {
                next.noThread();
            } catch (...) {
            }
            next = {};
            hold.lock();
        }
    }
    shared->starterAlive = false;
    shared->gone.notify_all();
}

namespace {
// A job that fails (out of memory, say) ends alone, not the program; its
// captures go before the thread waits again.
void runJob(std::function<void()>& job) {
    try {
        job();
    } catch (...) {
    }
    job = nullptr;
    core::rearmMemoryReserve();
}
} // namespace

void HandlerPool::work(std::shared_ptr<Shared> shared, std::chrono::milliseconds idleLimit,
                       std::function<void()> first) {
    runJob(first);
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        if (!shared->jobs.empty()) {
            auto job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            hold.unlock();
            runJob(job);
            hold.lock();
            continue;
        }
        if (shared->stopping) break;
        ++shared->idle;
        bool woken = shared->wake.wait_for(hold, idleLimit, [&] { return !shared->jobs.empty() || shared->stopping; });
        --shared->idle;
        if (!woken) break;  // idle too long
    }
    --shared->alive;
    // After a load the pool shrinks: what its jobs freed goes back to the
    // system, not at every exit of a wave, but at least at the last.
    bool trim = false;
    auto now = std::chrono::steady_clock::now();
    if (shared->alive == 0 || now - shared->lastTrim > std::chrono::seconds(1)) {
        shared->lastTrim = now;
        trim = true;
    }
    shared->gone.notify_all();
    hold.unlock();
    if (trim) platform::returnFreeMemory();
}

} // namespace gateway
