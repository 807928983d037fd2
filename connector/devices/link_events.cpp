#include "devices/link_events.h"

namespace devices {

namespace {
// adb reads a serial without a port as that host's port 5555.
bool sameDevice(const std::string& disconnected, const std::string& serial) {
    return disconnected == serial || disconnected + ":5555" == serial;
}
} // namespace

LinkEvents::Mark LinkEvents::mark() const {
    std::lock_guard lock(m_);
    return {seq_};
}

void LinkEvents::add(Event e) {
    std::lock_guard lock(m_);
    e.seq = ++seq_;
    events_.push_back(std::move(e));
    if (events_.size() > kHeld) events_.pop_front();
}

void LinkEvents::disconnecting(const std::string& serial) { add({0, CutOff::Disconnected, serial}); }

void LinkEvents::stoppingServer() { add({0, CutOff::ServerStopped, {}}); }

CutOff LinkEvents::cutSince(const Mark& since, const std::string& serial) const {
    std::lock_guard lock(m_);
    if (seq_ == since.seq) return CutOff::None;
    if (events_.empty() || events_.front().seq > since.seq + 1) return CutOff::Disconnected;
    CutOff found = CutOff::None;
    for (const auto& e : events_) {
        if (e.seq <= since.seq) continue;
        if (e.kind == CutOff::ServerStopped) return CutOff::ServerStopped;
        if (sameDevice(e.serial, serial)) found = CutOff::Disconnected;
    }
    return found;
}

} // namespace devices
