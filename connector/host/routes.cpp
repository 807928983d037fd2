#include "host/routes.h"

#include "devices/connect.h"
#include "devices/device_list.h"
#include "devices/shell.h"
#include "discovery/scan.h"
#include "gateway/api.h"
#include "gateway/pages.h"
#include "gateway/router.h"

namespace host {

using gateway::api;

std::vector<gateway::Route> routeTable(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                                       const gateway::AdbFacts& adbFacts) {
    // Disconnects and server stops under way, for the shells they cut off.
    auto links = std::make_shared<devices::LinkEvents>();
    return {
        {"/", gateway::handleRoot},
        {"/v1/hello", api(gateway::handleHello(config, adbFacts))},
        {"/v2/devices", api(devices::handleDevices(adb))},
        {"/v2/connect", api(devices::handleConnect(adb))},
        {"/v2/pair", api(devices::handlePair(adb))},
        {"/v2/disconnect", api(devices::handleDisconnect(adb, links))},
        {"/v2/shell", api(devices::handleShell(adb, links))},
        {"/v2/reboot", api(devices::handleReboot(adb))},
        {"/v2/mdns", api(devices::handleMdns(adb))},
        {"/v2/scan", api(discovery::handleScan(adb))},
        {"/v2/release", api(devices::handleRelease(adb, links))},
    };
}

gateway::Handler buildRouter(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                             const gateway::AdbFacts& adbFacts) {
    return gateway::router(routeTable(config, adb, adbFacts), gateway::handleRoot);
}

gateway::App buildApp(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                      const gateway::AdbFacts& adbFacts) {
    return gateway::guardedApp(config, buildRouter(config, adb, adbFacts));
}

} // namespace host
