#pragma once
// "/v2/connect": connect to a device.
#include "adb/runner.h"
#include "core/handler.h"
#include "devices/reply.h"

namespace devices {

core::apiFunc handleConnect(adb::AdbRunner adb);

// adb connect to a normalised address, then its state: the console lines and
// the members of connect's 200 reply. Also for an address found another way
// (a TV's name looked up on the network).
ReplyMembers connectTo(const adb::AdbRunner& adb, const std::string& addr);

} // namespace devices
