#include "discovery/name_probes.h"

#include "core/thread_start.h"
#include "discovery/budget.h"

namespace discovery {

namespace {

// Threads of name probes in the whole process.
Budget& budget() {
    static Budget b(kNameProbesInAll);
    return b;
}

} // namespace

void NameProbes::add(std::function<void()> job) {
    std::lock_guard<std::mutex> l(m_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
    if (jobs_.size() <= idle_) return;  // an idle thread takes it
    if (closing_ || threads_.size() >= kNameProbesPerScan || budget().take(1) == 0) return;
    // No thread, or no memory for one: wait() runs the job.
    if (!core::startThread(threads_, [this] { work(); })) budget().give(1);
}

void NameProbes::work() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        ++idle_;
        cv_.wait(l, [&] { return !jobs_.empty() || closing_; });
        --idle_;
        if (jobs_.empty()) return;  // closing, and nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        l.unlock();
        job();
        l.lock();
    }
}

void NameProbes::wait() {
    std::unique_lock<std::mutex> l(m_);
    closing_ = true;
    cv_.notify_all();
    while (!jobs_.empty()) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        l.unlock();
        job();
        l.lock();
    }
    std::vector<std::thread> threads = std::move(threads_);
    threads_.clear();
    l.unlock();
    for (auto& t : threads) t.join();
    budget().give(threads.size());
    // Ready for more jobs (the scan's naming pass uses it a second time).
    l.lock();
    closing_ = false;
}

} // namespace discovery
