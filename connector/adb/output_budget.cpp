#include "adb/output_budget.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace adb {

namespace {
std::atomic<size_t> held{0};
// Runs waiting for their start share sleep here; every release wakes them.
std::mutex roomLock;
std::condition_variable room;

// Growth past a run's start share leaves the last sixteenth of the budget to
// the start shares of new runs: however many large replies are on their way,
// a small command still starts at once.
size_t growthLimit(size_t budget) { return budget - budget / 16; }
} // namespace

size_t outputHeld() { return held.load(); }

OutputShare::~OutputShare() { give(mine_); }

bool OutputShare::take(size_t n, size_t limit) {
    size_t now = held.load();
    do {
        if (now + n > limit) return false;
    } while (!held.compare_exchange_weak(now, now + n));
    mine_ += n;
    return true;
}

void OutputShare::give(size_t n) {
    n = std::min(n, mine_);
    if (n == 0) return;
    held -= n;
    mine_ -= n;
    // Taken after the count falls, so that a waiter that found no room
    // under the lock is asleep by now and hears this.
    { std::lock_guard<std::mutex> sync(roomLock); }
    room.notify_all();
}

bool OutputShare::takeStart(size_t bytes, std::chrono::milliseconds wait) {
    if (take(bytes, budget_)) return true;
    auto end = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> hold(roomLock);
    while (!take(bytes, budget_))
        if (room.wait_until(hold, end) == std::cv_status::timeout) return take(bytes, budget_);
    return true;
}

bool OutputShare::makeRoom(std::string& out, size_t more, size_t maxOutput) {
    size_t need = out.size() + more;
    if (need <= out.capacity()) return true;
    size_t old = out.capacity();
    size_t want = std::min(maxOutput, std::max({need, 2 * old, size_t(65536)}));
    size_t limit = growthLimit(budget_);
    if (!take(want, limit) && !take(want = need, limit)) return false;
    // A new string of exactly that size: reserve on this one could double.
    std::string bigger;
    bigger.reserve(want);
    bigger.append(out);
    out.swap(bigger);
    bigger = std::string();
    give(old);
    return true;
}

} // namespace adb
