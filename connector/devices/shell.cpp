#include "devices/shell.h"

#include <cmath>

#include "core/format.h"
#include "core/text.h"
#include "devices/device_list.h"
#include "devices/hint.h"
#include "devices/patterns.h"
#include "devices/reply.h"
#include "core/log.h"

namespace devices {

using core::Body;
using core::Reply;
using core::Request;

core::Seconds shellLimit(std::optional<double> timeout) {
    if (timeout && *timeout > 0 && *timeout <= 3600) return core::Seconds(static_cast<long long>(std::floor(*timeout)));
    return kDefaultShellLimit;
}

std::string shownCommand(const std::string& cmd) {
    // Cut by bytes: a character across the 90th byte is cut inside.
    if (cmd.size() <= kShownCommandBytes) return cmd;
    return cmd.substr(0, kShownCommandBytes) + "…";
}

bool deviceLost(const std::string& output) { return lostDeviceHint(output).has_value(); }

namespace {
// A shell whose device was cut off, or whose command failed with words that
// say so: what adb lists afterwards decides, never the command's own words.
Reply judgedShell(const adb::AdbRunner& adb, const std::string& serial, adb::RunResult run, CutOff cut) {
    ReplyMembers reply;
    putRunError(reply, run, shellHint);
    if (cut == CutOff::ServerStopped) {
        // The server took its devices with it; asking would start it again.
        reply["error"] = std::string(kCutByServerStop);
        reply["hint"] = std::string(kHintNotFound);
        reply["lost"] = true;
        reply["state"] = "";
        reply["out"] = std::move(run.out);
        return Reply{502, core::mapObject(std::move(reply)), std::move(run.hold)};
    }
    std::string state = deviceState(adb, serial);
    reply["out"] = std::move(run.out);
    if (state == "device") {
        // Still there: the command failed by itself, whatever its output says.
        if (run.err && !limitHint(run.err->message)) reply["hint"] = std::string(kHintOther);
        return Reply{200, core::mapObject(std::move(reply)), std::move(run.hold)};
    }
    if (!run.err) {
        // It ended as if it had succeeded; the device went while it ran.
        reply["error"] = std::string(kCutByDisconnect);
        reply["hint"] = std::string(state.empty() ? kHintNotFound : state == "unauthorized" ? kHintUnauthorized : kHintOffline);
    }
    reply["lost"] = true;
    reply["state"] = state;
    return Reply{502, core::mapObject(std::move(reply)), std::move(run.hold)};
}
} // namespace

core::apiFunc handleShell(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links) {
    return [adb = std::move(adb), links = std::move(links)](const Request&, const Body& body) {
        std::string serial = core::bodyText(body, "serial");
        std::string cmd = core::bodyText(body, "cmd");
        // A NUL cannot travel in an argument: the command would run cut short.
        if (!wholeMatch(serialPattern(), serial) || cmd.empty() || cmd.size() > kMaxCommandBytes ||
            cmd.find('\0') != std::string::npos)
            return Reply{400, core::Json{{"error", "bad request"}}};
        core::Seconds limit = shellLimit(core::bodyNumber(body, "timeout"));
        // The command is the page's text: it must not end the line or steer the terminal.
        core::say("%s $ %s", {core::consoleSafe(serial), core::consoleSafe(shownCommand(cmd))});
        auto started = links->mark();
        // The command travels as one argument; the device's shell reads it.
        auto run = adb(limit, {"-s", serial, "shell", cmd});
        CutOff cut = links->cutDuring(started, links->mark(), serial);
        // Only a suspect run costs a second one: the list afterwards.
        if (cut != CutOff::None || (run.err && deviceLost(run.out))) return judgedShell(adb, serial, std::move(run), cut);
        ReplyMembers reply;
        putRunError(reply, run, shellHint);
        // The output may be large: it moves into the reply, never copied.
        reply["out"] = std::move(run.out);
        // The output's share of the budget goes with it, until the reply is written.
        return Reply{200, core::mapObject(std::move(reply)), std::move(run.hold)};
    };
}

} // namespace devices
