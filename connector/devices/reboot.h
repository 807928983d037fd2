#pragma once
// "/v2/reboot": restart a device.
#include "adb/runner.h"
#include "core/handler.h"

namespace devices {

core::apiFunc handleReboot(adb::AdbRunner adb);

} // namespace devices
