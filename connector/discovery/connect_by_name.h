#pragma once
// "/v2/connect" with a TV's service instance name in place of its address:
// the name is looked up on the network (our own mDNS question for that one
// instance of the connect service), and the address it announces now is
// connected as an address is. A body with "addr" goes to devices'
// connect as it is.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "adb/runner.h"
#include "core/handler.h"

namespace discovery {

// The hint of a name that nobody announced in time.
inline constexpr std::string_view kHintNotAnnounced = "not-announced";

struct ConnectByNameDeps {
    adb::AdbRunner adb;
    // Where the instance is now ("ip:port"), or nothing within the listen.
    std::function<std::optional<std::string>(const std::string& instance)> locate;
};

// The real look-up: from the PC's private addresses, for kInstanceListen.
ConnectByNameDeps realConnectByNameDeps(adb::AdbRunner adb);

core::apiFunc handleConnectByName(ConnectByNameDeps deps);

} // namespace discovery
