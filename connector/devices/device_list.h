#pragma once
// adb's device table: "devices -l" parsed into device records, the state
// lookup other operations use, and the "/v2/devices" route.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adb/runner.h"
#include "core/error.h"
#include "core/json.h"
#include "gateway/api.h"

namespace devices {

struct device {
    std::string Serial;
    std::string State;
    std::map<std::string, std::string> Info;  // key:value details
    bool Wifi = false;                        // reached over the network
};

core::Json toJson(const device& d);

// The device lines of adb's long listing; headings and notices skipped.
std::vector<device> parseDevices(std::string_view output);

core::Result<std::vector<device>> listDevices(const adb::AdbRunner& adb);

// The state adb lists for `serial` right now; "" when it lists none or the listing fails.
std::string deviceState(const adb::AdbRunner& adb, const std::string& serial);

gateway::apiFunc handleDevices(adb::AdbRunner adb);

} // namespace devices
