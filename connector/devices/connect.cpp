#include "devices/connect.h"

#include "core/text.h"
#include "devices/device_list.h"
#include "devices/patterns.h"
#include "host/console.h"

namespace devices {

using gateway::Body;
using gateway::Reply;
using gateway::Request;

gateway::apiFunc handleConnect(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        auto [addr, ok] = normAddr(gateway::bodyText(body, "addr"));
        if (!ok) return Reply{400, core::Json{{"error", "bad address"}}};
        host::say("Łączenie z %s… (na TV może pojawić się pytanie o zgodę na debugowanie)", {addr});
        auto run = adb(core::Seconds(25), {"connect", addr});
        std::string out(core::trimSpace(run.out));
        std::string state = deviceState(adb, addr);
        host::say("adb connect %s → %s [%s]", {addr, out, state});
        std::map<std::string, core::Json> reply{{"serial", addr}, {"out", out}, {"state", state}};
        if (run.err) reply["error"] = run.err->text();
        return Reply{200, core::mapObject(reply)};
    };
}

gateway::apiFunc handlePair(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        auto [addr, ok] = normAddr(gateway::bodyText(body, "addr"));
        std::string code = gateway::bodyText(body, "code");
        if (!ok || !wholeMatch(pairCodePattern(), code)) return Reply{400, core::Json{{"error", "bad address or code"}}};
        host::say("Parowanie z %s…", {addr});
        auto run = adb(core::Seconds(40), {"pair", addr, code});
        std::string out(core::trimSpace(run.out));
        host::say("adb pair %s → %s", {addr, out});
        std::map<std::string, core::Json> reply{
            {"out", out}, {"ok", core::contains(core::asciiLower(out), "successfully paired")}};
        if (run.err) reply["error"] = run.err->text();
        return Reply{200, core::mapObject(reply)};
    };
}

gateway::apiFunc handleDisconnect(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        std::string serial = gateway::bodyText(body, "serial");
        if (!wholeMatch(serialPattern(), serial)) return Reply{400, core::Json{{"error", "bad serial"}}};
        auto run = adb(core::Seconds(15), {"disconnect", serial});
        host::say("Rozłączono %s", {serial});
        return Reply{200, core::Json{{"out", std::string(core::trimSpace(run.out))}}};
    };
}

} // namespace devices
