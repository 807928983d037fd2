#pragma once
// A count that all scans of the process share (threads, sockets in flight):
// taken before use and given back after, never past its limit.
#include <algorithm>
#include <cstddef>
#include <mutex>

namespace discovery {

class Budget {
public:
    explicit Budget(size_t limit) : limit_(limit) {}
    Budget(const Budget&) = delete;

    // Takes as many as are left, up to `wanted`; returns how many.
    size_t take(size_t wanted) {
        std::lock_guard<std::mutex> l(m_);
        size_t n = std::min(wanted, limit_ - used_);
        used_ += n;
        return n;
    }
    void give(size_t n) {
        std::lock_guard<std::mutex> l(m_);
        used_ -= n;
    }

private:
    std::mutex m_;
    const size_t limit_;
    size_t used_ = 0;
};

} // namespace discovery

namespace discovery {

// A count that the scans under way share fairly: with n of them, each may
// hold up to limit / (n + 1) (at least one), so one scan whose hosts answer
// slowly leaves the others their part, and a scan that joins finds its part
// free at once. A scan joins while it has work for it.
class FairBudget {
public:
    explicit FairBudget(size_t limit) : limit_(limit) {}
    FairBudget(const FairBudget&) = delete;

    void join() {
        std::lock_guard<std::mutex> l(m_);
        ++members_;
    }
    void leave() {
        std::lock_guard<std::mutex> l(m_);
        --members_;
    }
    // One more for a member that holds `held` already; false when the limit
    // or the member's part is reached.
    bool take(size_t held) {
        std::lock_guard<std::mutex> l(m_);
        size_t part = std::max<size_t>(1, limit_ / (members_ + 1));
        if (used_ >= limit_ || held >= part) return false;
        ++used_;
        return true;
    }
    void give() {
        std::lock_guard<std::mutex> l(m_);
        --used_;
    }

private:
    std::mutex m_;
    const size_t limit_;
    size_t members_ = 0;
    size_t used_ = 0;
};

} // namespace discovery
