#pragma once
// adb's device table through a runner: the listing, the state lookup other
// operations use, and the "/v2/devices" route.
#include <string>
#include <vector>

#include "adb/runner.h"
#include "core/error.h"
#include "core/handler.h"
#include "devices/device_parser.h"

namespace devices {

core::Result<std::vector<device>> listDevices(const adb::AdbRunner& adb);

// The state adb lists for `serial` right now; "" when it lists none or the listing fails.
std::string deviceState(const adb::AdbRunner& adb, const std::string& serial);

core::apiFunc handleDevices(adb::AdbRunner adb);

} // namespace devices
