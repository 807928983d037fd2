#include "devices/reboot.h"

#include "core/log.h"
#include "core/text.h"
#include "devices/hint.h"
#include "devices/patterns.h"
#include "devices/reply.h"

namespace devices {

using core::Body;
using core::Reply;
using core::Request;

core::apiFunc handleReboot(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        std::string serial = core::bodyText(body, "serial");
        if (!wholeMatch(serialPattern(), serial)) return Reply{400, core::Json{{"error", "bad serial"}}};
        core::say("Restart %s", {core::consoleSafe(serial)});
        auto run = adb(core::Seconds(20), {"-s", serial, "reboot"});
        // The run's error is dropped (the reboot itself often closes adb's link),
        // but adb's words may say the device never got the command.
        ReplyMembers reply{{"out", std::string(core::trimSpace(run.out))}};
        if (auto hint = timeLimitHint(run.err ? run.err->message : "")) {
            // Whether the TV got the command is unknown: it is not said either way.
            core::say("Restart %s: adb nie odpowiedział na czas (%s) / adb did not answer in time",
                      {core::consoleSafe(serial), *hint});
            reply["hint"] = *hint;
        } else if (auto hint = deviceHint(run.out)) {
            core::say("Nie zrestartowano %s (%s) / Not restarted", {core::consoleSafe(serial), *hint});
            reply["hint"] = *hint;
        }
        return Reply{200, core::mapObject(reply)};
    };
}

} // namespace devices
