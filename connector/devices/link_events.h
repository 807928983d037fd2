#pragma once
// What the connector itself does to adb's links while other runs are under
// way: a disconnect, a stop of adb's server. A shell that either cuts off ends
// as if it had succeeded (adb 29 ends such a run with status 0 and prints
// nothing), so the shell asks here whether one was under way while it ran.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace devices {

enum class CutOff { None, Disconnected, ServerStopped };

class LinkEvents {
public:
    // A moment: taken when a run starts and when it has ended.
    struct Mark {
        std::uint64_t seq = 0;
    };
    Mark mark() const;

    // One disconnect or server stop, from before its run starts until the
    // handle goes: a run under way at any moment in between may be cut off,
    // also one that starts after the event began.
    class Under {
    public:
        Under(LinkEvents& links, std::uint64_t id) : links_(&links), id_(id) {}
        Under(Under&& o) noexcept : links_(o.links_), id_(o.id_) { o.links_ = nullptr; }
        Under(const Under&) = delete;
        Under& operator=(const Under&) = delete;
        Under& operator=(Under&&) = delete;
        ~Under() {
            if (links_) links_->end(id_);
        }

    private:
        LinkEvents* links_;
        std::uint64_t id_;
    };
    [[nodiscard]] Under disconnecting(const std::string& serial);
    [[nodiscard]] Under stoppingServer();

    // What was under way between `from` and `to` that cut `serial` off, if
    // anything. Events that are no longer held and may have been under way
    // then count as a disconnect: the caller then asks adb for the state.
    CutOff cutDuring(const Mark& from, const Mark& to, const std::string& serial) const;

private:
    struct Event {
        std::uint64_t start;
        std::uint64_t end;  // 0 while under way
        CutOff kind;
        std::string serial;  // for Disconnected
    };
    // Events are page requests: a bounded log of the ended ones, beside
    // those under way (no more than the requests being handled).
    static constexpr size_t kHeld = 64;
    mutable std::mutex m_;
    std::uint64_t seq_ = 0;
    std::uint64_t forgottenEnd_ = 0;  // the latest end of the events no longer held
    std::deque<Event> events_;
    Under begin(CutOff kind, const std::string& serial);
    void end(std::uint64_t id);
};

} // namespace devices
