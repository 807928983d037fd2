#pragma once
// Name probes (Cast, reverse DNS) of the hosts one scan found, run side by
// side: on at most kNameProbesPerScan threads of the scan's own, and within
// kNameProbesInAll for all scans of the process together, plus the scan's
// own thread, which helps once it waits. A host that answers slowly then
// costs its own 1.5 s, not everyone's after it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace discovery {

inline constexpr size_t kNameProbesPerScan = 16;
inline constexpr size_t kNameProbesInAll = 32;

class NameProbes {
public:
    NameProbes() = default;
    ~NameProbes() { wait(); }
    NameProbes(const NameProbes&) = delete;

    // Queues a job and wakes or starts a thread for it. Never blocks. When no
    // thread is to be had, the job waits for wait().
    void add(std::function<void()> job);
    // Runs on the caller's thread whatever no thread of ours has taken, then
    // joins every thread: none is left when it returns.
    void wait();

private:
    void work();
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace discovery
