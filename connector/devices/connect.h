#pragma once
// "/v2/connect", "/v2/pair" and "/v2/disconnect".
#include "adb/runner.h"
#include "gateway/api.h"

namespace devices {

gateway::apiFunc handleConnect(adb::AdbRunner adb);
gateway::apiFunc handlePair(adb::AdbRunner adb);
gateway::apiFunc handleDisconnect(adb::AdbRunner adb);

} // namespace devices
