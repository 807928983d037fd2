#pragma once
// "/v2/disconnect": drop a device.
#include <memory>

#include "adb/runner.h"
#include "core/handler.h"
#include "devices/link_events.h"

namespace devices {

// `links` learns of each disconnect before it runs, for the shells it cuts off.
core::apiFunc handleDisconnect(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links);

} // namespace devices
