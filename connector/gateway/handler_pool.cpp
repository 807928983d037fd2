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
    shared_->gone.wait(hold, [&] { return shared_->alive == 0; });
}

size_t HandlerPool::threads() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->alive;
}

size_t HandlerPool::idleThreads() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->idle;
}

bool HandlerPool::run(std::function<void()> job) {
    std::unique_lock<std::mutex> hold(shared_->lock);
    // Only as many queued jobs as idle threads to take them: never a wait.
    if (shared_->idle > shared_->jobs.size()) {
        shared_->jobs.push_back(std::move(job));
        shared_->wake.notify_one();
        return true;
    }
    shared_->jobs.push_back(std::move(job));
    ++shared_->alive;
    if (!core::startDetached(work, shared_, idleLimit_)) {
        --shared_->alive;
        shared_->jobs.pop_back();
        return false;
    }
    return true;
}

void HandlerPool::work(std::shared_ptr<Shared> shared, std::chrono::milliseconds idleLimit) {
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        if (!shared->jobs.empty()) {
            auto job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            hold.unlock();
            // A job that fails (out of memory, say) ends alone, not the program.
            try {
                job();
            } catch (...) {
            }
            job = nullptr;  // its captures go before the thread waits again
            core::rearmMemoryReserve();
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
    if (trim) sys::returnFreeMemory();
}

} // namespace gateway
