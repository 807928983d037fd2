#include "devices/device_parser.h"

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

} // namespace devices
