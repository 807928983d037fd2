#pragma once
// "/v2/connect", "/v2/pair" and "/v2/disconnect".
#include "adb/runner.h"
#include "core/handler.h"

namespace devices {

core::apiFunc handleConnect(adb::AdbRunner adb);
core::apiFunc handlePair(adb::AdbRunner adb);
core::apiFunc handleDisconnect(adb::AdbRunner adb);

} // namespace devices
