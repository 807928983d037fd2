#pragma once
// "/v2/shell", "/v2/reboot", "/v2/mdns" and "/v2/release".
#include <optional>
#include <string>

#include "adb/runner.h"
#include "gateway/api.h"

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

gateway::apiFunc handleShell(adb::AdbRunner adb);
gateway::apiFunc handleReboot(adb::AdbRunner adb);
gateway::apiFunc handleMdns(adb::AdbRunner adb);
gateway::apiFunc handleRelease(adb::AdbRunner adb);

} // namespace devices
