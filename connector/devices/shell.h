#pragma once
// "/v2/shell", "/v2/reboot", "/v2/mdns" and "/v2/release".
#include <optional>
#include <string>

#include "adb/runner.h"
#include "core/handler.h"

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

core::apiFunc handleShell(adb::AdbRunner adb);
core::apiFunc handleReboot(adb::AdbRunner adb);
core::apiFunc handleMdns(adb::AdbRunner adb);
core::apiFunc handleRelease(adb::AdbRunner adb);

} // namespace devices
