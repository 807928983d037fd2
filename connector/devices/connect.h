#pragma once
// "/v2/connect", "/v2/pair" and "/v2/disconnect".
#include <memory>

#include "adb/runner.h"
#include "core/handler.h"
#include "devices/link_events.h"

namespace devices {

core::apiFunc handleConnect(adb::AdbRunner adb);
core::apiFunc handlePair(adb::AdbRunner adb);
// `links` learns of each disconnect before it runs, for the shells it cuts off.
core::apiFunc handleDisconnect(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links);

} // namespace devices
