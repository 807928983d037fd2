#pragma once
// "/v2/release": stop the adb server, so that a phone on the cable is free.
#include <memory>

#include "adb/runner.h"
#include "core/handler.h"
#include "devices/link_events.h"

namespace devices {

// `links` learns of the stop before it runs, for the shells it cuts off.
core::apiFunc handleRelease(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links);

} // namespace devices
