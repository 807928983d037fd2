#pragma once
// "/v2/connect": connect to a device.
#include "adb/runner.h"
#include "core/handler.h"

namespace devices {

core::apiFunc handleConnect(adb::AdbRunner adb);

} // namespace devices
