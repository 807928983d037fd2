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
