#pragma once
// What the connector itself does to adb's links while other runs are under
// way: a disconnect, a stop of adb's server. A shell that either cuts off ends
// as if it had succeeded (adb 29 ends such a run with status 0 and prints
// nothing), so the shell asks here whether one began while it ran.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace devices {

enum class CutOff { None, Disconnected, ServerStopped };

class LinkEvents {
public:
    // Taken before a run starts.
    struct Mark {
        std::uint64_t seq = 0;
    };
    Mark mark() const;

    // Said before the run that does it starts: the other runs may end before
    // that run has returned.
    void disconnecting(const std::string& serial);
    void stoppingServer();

    // What began after `since` that cut `serial` off, if anything. A mark so
    // old that its events are no longer held counts as a disconnect: the
    // caller then asks adb for the device's state.
    CutOff cutSince(const Mark& since, const std::string& serial) const;

private:
    struct Event {
        std::uint64_t seq;
        CutOff kind;
        std::string serial;  // for Disconnected
    };
    static constexpr size_t kHeld = 64;  // events are page requests: a bounded log
    mutable std::mutex m_;
    std::uint64_t seq_ = 0;
    std::deque<Event> events_;
    void add(Event e);
};

} // namespace devices
