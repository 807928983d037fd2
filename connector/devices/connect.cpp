#include "devices/connect.h"

#include "core/format.h"
#include "core/text.h"
#include "devices/device_list.h"
#include "devices/patterns.h"
#include "devices/reply.h"
#include "core/log.h"

namespace devices {

using core::Body;
using core::Reply;
using core::Request;

core::apiFunc handleConnect(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        auto [addr, ok] = normAddr(core::bodyText(body, "addr"));
        if (!ok) return Reply{400, core::Json{{"error", "bad address"}}};
        core::say("Łączenie z %s… (na TV może pojawić się pytanie o zgodę na debugowanie)",
                  {core::consoleSafe(addr)});
        auto run = adb(core::Seconds(25), {"connect", addr});
        std::string out(core::trimSpace(run.out));
        std::string state = deviceState(adb, addr);
        // adb's words and the state it lists come from the device's side:
        // they must not end the line or steer the terminal.
        core::say("adb connect %s → %s [%s]",
                  {core::consoleSafe(addr), core::consoleSafe(out), core::consoleSafe(state)});
        ReplyMembers reply{{"serial", addr}, {"out", out}, {"state", state}};
        putRunError(reply, run);
        // adb's connect ends well even when it did not connect: a device that is
        // not ready afterwards is a failure too, and the state says most.
        if (!reply.contains("hint") && state != "device")
            reply["hint"] = state == kHintUnauthorized || state == kHintOffline ? state : failureHint(out, "");
        return Reply{200, core::mapObject(reply)};
    };
}

core::apiFunc handlePair(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        auto [addr, ok] = normAddr(core::bodyText(body, "addr"));
        std::string code = core::bodyText(body, "code");
        if (!ok || !wholeMatch(pairCodePattern(), code)) return Reply{400, core::Json{{"error", "bad address or code"}}};
        core::say("Parowanie z %s…", {core::consoleSafe(addr)});
        auto run = adb(core::Seconds(40), {"pair", addr, code});
        std::string out(core::trimSpace(run.out));
        core::say("adb pair %s → %s", {core::consoleSafe(addr), core::consoleSafe(out)});
        bool paired = core::contains(core::asciiLower(out), "successfully paired");
        ReplyMembers reply{{"out", out}, {"ok", paired}};
        putRunError(reply, run);
        // Older adb prints its refusal and still ends well.
        if (!paired && !reply.contains("hint")) reply["hint"] = failureHint(out, "");
        return Reply{200, core::mapObject(reply)};
    };
}

core::apiFunc handleDisconnect(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links) {
    return [adb = std::move(adb), links = std::move(links)](const Request&, const Body& body) {
        std::string serial = core::bodyText(body, "serial");
        if (!wholeMatch(serialPattern(), serial)) return Reply{400, core::Json{{"error", "bad serial"}}};
        links->disconnecting(serial);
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
