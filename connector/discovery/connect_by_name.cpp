#include "discovery/connect_by_name.h"

#include "core/format.h"
#include "core/log.h"
#include "core/text.h"
#include "devices/connect.h"
#include "devices/patterns.h"
#include "discovery/mdns_instance.h"
#include "discovery/subnets.h"

namespace discovery {

using core::Body;
using core::Reply;
using core::Request;

namespace {

// A key the page sent: any value but null. A name given as a number is a
// bad name, not a body without one.
bool given(const Body& body, const std::string& key) {
    auto it = body.find(key);
    return it != body.end() && !it->is_null();
}

} // namespace

ConnectByNameDeps realConnectByNameDeps(adb::AdbRunner adb) {
    return {std::move(adb), [](const std::string& instance) { return locateInstance(localSubnets(), instance); }};
}

core::apiFunc handleConnectByName(ConnectByNameDeps deps) {
    core::apiFunc byAddress = devices::handleConnect(deps.adb);
    return [deps = std::move(deps), byAddress](const Request& request, const Body& body) {
        if (!given(body, "name")) return byAddress(request, body);
        if (given(body, "addr")) return Reply{400, core::Json{{"error", "addr or name, not both"}}};
        const std::string name = core::bodyText(body, "name");
        if (!instanceNameOk(name)) return Reply{400, core::Json{{"error", "bad name"}}};

        // The name is the TV's own text: it must not end the line or steer the terminal.
        core::say("Szukam %s w sieci… / Looking for %s on the network…",
                  {core::consoleSafe(name), core::consoleSafe(name)});
        std::optional<std::string> where = deps.locate(name);
        auto [addr, ok] = where ? devices::normAddr(*where) : std::pair<std::string, bool>{"", false};
        if (!ok) {
            // Nothing to connect to, as a connect that found nothing: 200,
            // the failure in words and as a hint.
            core::say("%s nie odpowiada: włącz ponownie debugowanie bezprzewodowe na TV (restart je wyłącza) / "
                      "%s is not announced: turn wireless debugging on again on the TV (a reboot turns it off)",
                      {core::consoleSafe(name), core::consoleSafe(name)});
            return Reply{200, core::Json{{"error", "not announced within 1.5s"},
                                         {"hint", std::string(kHintNotAnnounced)},
                                         {"out", ""},
                                         {"state", ""}}};
        }
        devices::ReplyMembers reply = devices::connectTo(deps.adb, addr);
        reply["addr"] = addr;
        return Reply{200, core::mapObject(std::move(reply))};
    };
}

} // namespace discovery
