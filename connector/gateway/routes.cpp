#include "gateway/routes.h"

#include "devices/connect.h"
#include "devices/device_list.h"
#include "devices/shell.h"
#include "discovery/scan.h"
#include "gateway/api.h"
#include "gateway/pages.h"
#include "gateway/router.h"

namespace gateway {

Handler buildRouter(const GuardConfig& config, const adb::AdbRunner& adb) {
    std::vector<Route> routes{
        {"/", handleRoot},
        {"/v1/hello", api(handleHello(config))},
        {"/v2/devices", api(devices::handleDevices(adb))},
        {"/v2/connect", api(devices::handleConnect(adb))},
        {"/v2/pair", api(devices::handlePair(adb))},
        {"/v2/disconnect", api(devices::handleDisconnect(adb))},
        {"/v2/shell", api(devices::handleShell(adb))},
        {"/v2/reboot", api(devices::handleReboot(adb))},
        {"/v2/mdns", api(devices::handleMdns(adb))},
        {"/v2/scan", api(discovery::handleScan(adb))},
        {"/v2/release", api(devices::handleRelease(adb))},
    };
    return router(std::move(routes), handleRoot);
}

Handler buildApp(const GuardConfig& config, const adb::AdbRunner& adb) {
    return guard(config, buildRouter(config, adb));
}

} // namespace gateway
