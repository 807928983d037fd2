#pragma once
// "/v2/mdns": adb's own list of mDNS services, as text.
#include "adb/runner.h"
#include "core/handler.h"

namespace devices {

core::apiFunc handleMdns(adb::AdbRunner adb);

} // namespace devices
