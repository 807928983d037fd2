#pragma once
// Reverse DNS lookups on a few threads that the whole process shares. The
// system resolver cannot be cancelled and may hang for as long as it likes,
// so no caller waits on a lookup thread: each hands its addresses in and
// takes the answers that come before its own deadline. At most
// kLookupThreads threads run (or hang) at once, taking the callers' queues in
// turn; a thread ends as soon as nothing is queued, so none outlives the work.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace discovery {

inline constexpr size_t kLookupThreads = 8;

class Lookups {
public:
    // Called on a lookup thread with each answer ("" for no name), until stop().
    using Done = std::function<void(const std::string& ip, std::string name)>;
    // The system resolver's answer for an address; tests put fakes in.
    using Resolve = std::function<std::optional<std::string>(const std::string& ip)>;
    explicit Lookups(Done done, Resolve resolve = systemResolver());
    ~Lookups() { stop(); }
    Lookups(const Lookups&) = delete;

    // Queues a lookup; never blocks. No thread to be had: it waits for one of
    // the threads under way, or is dropped at stop().
    void add(std::string ip);
    // Drops what has not started; a lookup under way ends on its own, and its
    // answer goes nowhere. `done` is not called once this has returned.
    void stop();

    struct Queue;
    static Resolve systemResolver();

private:
    std::shared_ptr<Queue> queue_;
};

// Lookup threads of the process now (tests and the benchmark watch it).
size_t lookupThreadsNow();

} // namespace discovery
