#pragma once
// "/v2/shell": one shell command on a device.
#include <memory>
#include <optional>
#include <string>

#include "adb/runner.h"
#include "core/handler.h"
#include "devices/link_events.h"

namespace devices {

inline constexpr core::Seconds kDefaultShellLimit{120};
inline constexpr size_t kMaxCommandBytes = 65536;
inline constexpr size_t kShownCommandBytes = 90;

// The shell time limit from the request's "timeout".
core::Seconds shellLimit(std::optional<double> timeout);
// The command as the console line shows it.
std::string shownCommand(const std::string& cmd);
// After a failed run: does the output say the device is gone?
bool deviceLost(const std::string& output);

inline constexpr std::string_view kCutByDisconnect = "cut off: the device was disconnected while the command ran";
inline constexpr std::string_view kCutByServerStop = "cut off: the adb server was stopped while the command ran";

// `links` tells the shell what the disconnect and release routes did while it ran.
core::apiFunc handleShell(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links);

} // namespace devices
