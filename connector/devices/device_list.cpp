#include "devices/device_list.h"

#include "core/format.h"
#include "core/text.h"
#include "devices/hint.h"

namespace devices {

core::Result<std::vector<device>> listDevices(const adb::AdbRunner& adb) {
    auto run = adb(core::Seconds(15), {"devices", "-l"});
    if (run.err) return core::fail(core::errorf("%v: %s", {*run.err, core::trimSpace(run.out)}));
    return parseDevices(run.out);
}

std::string deviceState(const adb::AdbRunner& adb, const std::string& serial) {
    auto list = listDevices(adb);
    if (!list) return "";
    for (const auto& d : *list)
        if (d.Serial == serial) return d.State;
    return "";
}

core::apiFunc handleDevices(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const core::Request&, const core::Body&) {
        auto list = listDevices(adb);
        if (!list) {
            // The text begins with the run's error and holds adb's words after it.
            const std::string& text = list.error().message;
            return core::Reply{500, core::Json{{"error", text}, {"hint", failureHint(text, text)}}};
        }
        core::Json arr = core::Json::array();
        for (const auto& d : *list) arr.push_back(toJson(d));
        return core::Reply{200, core::Json{{"devices", arr}}};
    };
}

} // namespace devices
