#include "devices/link_events.h"

#include <algorithm>

namespace devices {

namespace {
// adb reads a serial without a port as that host's port 5555.
bool sameDevice(const std::string& disconnected, const std::string& serial) {
    return disconnected == serial || disconnected + ":5555" == serial || serial + ":5555" == disconnected;
}
} // namespace

LinkEvents::Mark LinkEvents::mark() const {
    std::lock_guard lock(m_);
    return {seq_};
}

LinkEvents::Under LinkEvents::begin(CutOff kind, const std::string& serial) {
    std::lock_guard lock(m_);
    std::uint64_t id = ++seq_;
    events_.push_back({id, 0, kind, serial});
    if (events_.size() > kHeld) {
        // The oldest that has ended goes; one under way is always held.
        auto ended = std::find_if(events_.begin(), events_.end(), [](const Event& e) { return e.end != 0; });
        if (ended != events_.end()) {
            forgottenEnd_ = std::max(forgottenEnd_, ended->end);
            events_.erase(ended);
        }
    }
    return Under(*this, id);
}

void LinkEvents::end(std::uint64_t id) {
    std::lock_guard lock(m_);
    for (auto& e : events_)
        if (e.start == id) e.end = ++seq_;
}

LinkEvents::Under LinkEvents::disconnecting(const std::string& serial) { return begin(CutOff::Disconnected, serial); }

LinkEvents::Under LinkEvents::stoppingServer() { return begin(CutOff::ServerStopped, {}); }

CutOff LinkEvents::cutDuring(const Mark& from, const Mark& to, const std::string& serial) const {
    std::lock_guard lock(m_);
    CutOff found = forgottenEnd_ > from.seq ? CutOff::Disconnected : CutOff::None;
    for (const auto& e : events_) {
        // Under way at some moment between the two marks.
        bool overlaps = e.start <= to.seq && (e.end == 0 || e.end > from.seq);
        if (!overlaps) continue;
        if (e.kind == CutOff::ServerStopped) return CutOff::ServerStopped;
        if (sameDevice(e.serial, serial)) found = CutOff::Disconnected;
    }
    return found;
}

} // namespace devices
