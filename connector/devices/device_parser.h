#pragma once
// adb's long device listing ("devices -l") read into device records; pure, no adb runs.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace devices {

struct device {
    std::string Serial;
    std::string State;
    std::map<std::string, std::string> Info;  // key:value details
    bool Wifi = false;                        // reached over the network
};

core::Json toJson(const device& d);

// The device lines of the listing; headings and adb's notices skipped.
std::vector<device> parseDevices(std::string_view output);

} // namespace devices
