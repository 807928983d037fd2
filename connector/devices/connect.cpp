#include "devices/connect.h"
#include "devices/disconnect.h"
#include "devices/pair.h"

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

ReplyMembers connectTo(const adb::AdbRunner& adb, const std::string& addr) {
    core::say("Łączenie z %s… (na TV może pojawić się pytanie o zgodę na debugowanie)", {core::consoleSafe(addr)});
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
    return reply;
}

core::apiFunc handleConnect(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        auto [addr, ok] = normAddr(core::bodyText(body, "addr"));
        if (!ok) return Reply{400, core::Json{{"error", "bad address"}}};
        return Reply{200, core::mapObject(connectTo(adb, addr))};
    };
}

} // namespace devices
