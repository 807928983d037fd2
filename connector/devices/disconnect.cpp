#include "devices/disconnect.h"

#include "core/log.h"
#include "core/text.h"
#include "devices/hint.h"
#include "devices/patterns.h"
#include "devices/reply.h"

namespace devices {

using core::Body;
using core::Reply;
using core::Request;

core::apiFunc handleDisconnect(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links) {
    return [adb = std::move(adb), links = std::move(links)](const Request&, const Body& body) {
        std::string serial = core::bodyText(body, "serial");
        if (!wholeMatch(serialPattern(), serial)) return Reply{400, core::Json{{"error", "bad serial"}}};
        // Shells on the device that run while this one does may end cut off.
        auto underWay = links->disconnecting(serial);
        auto run = adb(core::Seconds(15), {"disconnect", serial});
        // The run's error is dropped, but adb's words may say nothing was connected.
        ReplyMembers reply{{"out", std::string(core::trimSpace(run.out))}};
        if (auto late = timeLimitHint(run.err ? run.err->message : "")) {
            core::say("Rozłączanie %s: adb nie odpowiedział na czas (%s) / adb did not answer in time",
                      {core::consoleSafe(serial), *late});
            reply["hint"] = *late;
            return Reply{200, core::mapObject(reply)};
        }
        auto hint = deviceHint(run.out);
        if (hint) {
            core::say("Nie rozłączono %s (%s) / Not disconnected", {core::consoleSafe(serial), *hint});
            reply["hint"] = *hint;
        } else {
            core::say("Rozłączono %s", {core::consoleSafe(serial)});
        }
        return Reply{200, core::mapObject(reply)};
    };
}

} // namespace devices
