#pragma once
// "/v2/pair": pair with a device that shows a pairing code.
#include "adb/runner.h"
#include "core/handler.h"

namespace devices {

core::apiFunc handlePair(adb::AdbRunner adb);

} // namespace devices
