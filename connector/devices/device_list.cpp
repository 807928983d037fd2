#include "devices/device_list.h"

#include "core/format.h"
#include "core/text.h"

namespace devices {

core::Json toJson(const device& d) {
    return core::Json{{"serial", d.Serial}, {"state", d.State}, {"info", core::mapObject(d.Info)}, {"wifi", d.Wifi}};
}

std::vector<device> parseDevices(std::string_view output) {
    std::vector<device> out;
    for (std::string_view raw : core::splitLines(output)) {
        std::string_view line = core::trimSpace(raw);
        if (line.empty() || core::startsWith(line, "List of devices") || line[0] == '*') continue;
        // adb's notice when it replaces a server of another version; it has no "*".
        if (core::startsWith(line, "adb server version (")) continue;
        auto fields = core::splitFields(line);
        if (fields.size() < 2) continue;
        device d;
        d.Serial = std::string(fields[0]);
        d.State = std::string(fields[1]);
        for (size_t i = 2; i < fields.size(); ++i) {
            size_t colon = fields[i].find(':');
            if (colon == std::string_view::npos || colon == 0) continue;
            d.Info[std::string(fields[i].substr(0, colon))] = std::string(fields[i].substr(colon + 1));
        }
        d.Wifi = core::contains(d.Serial, ":") || core::contains(d.Serial, "._adb-tls-connect.");
        out.push_back(std::move(d));
    }
    return out;
}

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

gateway::apiFunc handleDevices(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const gateway::Request&, const gateway::Body&) {
        auto list = listDevices(adb);
        if (!list) return gateway::Reply{500, core::Json{{"error", list.error().text()}}};
        core::Json arr = core::Json::array();
        for (const auto& d : *list) arr.push_back(toJson(d));
        return gateway::Reply{200, core::Json{{"devices", arr}}};
    };
}

} // namespace devices
