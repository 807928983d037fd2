#pragma once
// "/v2/devices/watch": the device list as it changes, one event a change,
// from one run of adb's track-devices per page. Each event's data is what
// "/v2/devices" answers; the first is the list as it is now.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "adb/runner.h"
#include "core/handler.h"

namespace devices {

inline constexpr int kMaxWatches = 4;
inline constexpr std::chrono::seconds kWatchKeepAlive{15};
inline constexpr core::Seconds kWatchLimit{3600};

// adb's track-devices output: each list as four hex digits of its length,
// then the list, frames one after another with nothing between them.
class TrackFrames {
public:
    // Bytes as they come; the lists they complete, each once.
    void add(std::string_view bytes);
    // The next complete list; nullopt until one is.
    std::optional<std::string> next();
    // A length that is not four hex digits: the output is not adb's.
    bool broken() const { return broken_; }

private:
    std::string pending_;
    bool broken_ = false;
};

// An event of the stream: "data: {"devices":[...]}" and a blank line.
std::string devicesEvent(std::string_view list);

// `run` for the track-devices run, `adb` for the list asked for between states.
core::apiFunc handleDeviceWatch(adb::TransferRunner run, adb::AdbRunner adb);

} // namespace devices
