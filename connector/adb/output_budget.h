#pragma once
// The output that all runs hold at once, counted against one budget by the
// capacity of their buffers. A run's share lives as long as its output does:
// it goes out with the RunResult as a core::Lease, and whoever keeps the
// output (a reply on its way to a slow client) keeps the share with it, so
// replies still being written count as much as runs still reading.
#include <chrono>
#include <cstddef>
#include <string>

namespace adb {

// The output held by all runs and their replies at once: a run that would
// pass it is cut as one that passes its own bound is.
inline constexpr size_t kMaxOutputAll = size_t(256) << 20;
// What a run takes before it starts: the buffer for a small command's output.
inline constexpr size_t kStartShare = size_t(64) << 10;
// How long a run waits for its start share when the budget is full.
inline constexpr std::chrono::milliseconds kShareWait{10'000};

// The budget as one run sees it (tests give smaller ones).
struct OutputBudget {
    OutputBudget(size_t all_ = kMaxOutputAll, size_t start_ = kStartShare,
                 std::chrono::milliseconds wait_ = kShareWait)
        : all(all_), start(start_), wait(wait_) {}
    size_t all;
    size_t start;
    std::chrono::milliseconds wait;
};

// One run's part of the budget, given back when the last owner lets it go.
class OutputShare {
public:
    explicit OutputShare(size_t budget) : budget_(budget) {}
    ~OutputShare();
    OutputShare(const OutputShare&) = delete;
    OutputShare& operator=(const OutputShare&) = delete;

    // The first `bytes` of the run, taken before it starts: waits up to
    // `wait` for room; false when none came.
    bool takeStart(size_t bytes, std::chrono::milliseconds wait);
    // Grows `out` so that `more` bytes fit; false when the budget has no
    // room. The new buffer is counted whole while the old one is copied.
    bool makeRoom(std::string& out, size_t more, size_t maxOutput);

private:
    bool take(size_t n, size_t limit);
    void give(size_t n);
    size_t budget_;
    size_t mine_ = 0;
};

// What all runs and the replies that carry their output hold now.
size_t outputHeld();

} // namespace adb
