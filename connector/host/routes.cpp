#include "host/routes.h"

#include "adb/provision.h"
#include "core/path.h"
#include "devices/connect.h"
#include "devices/device_list.h"
#include "devices/device_watch.h"
#include "devices/disconnect.h"
#include "devices/install.h"
#include "devices/pull.h"
#include "devices/push.h"
#include "devices/screenshot.h"
#include "devices/mdns_list.h"
#include "devices/pair.h"
#include "devices/reboot.h"
#include "devices/release.h"
#include "devices/shell.h"
#include "discovery/connect_by_name.h"
#include "discovery/scan.h"
#include "gateway/api.h"
#include "gateway/hello.h"
#include "gateway/pages.h"
#include "gateway/router.h"
#include "platform/files.h"

namespace host {

using gateway::api;
using gateway::RouteRules;
using gateway::RunsOn;

namespace {
// The status page: any origin, no body, on the I/O thread.
const RouteRules kPage{.api = false, .needsSession = false, .runsOn = RunsOn::IoThread};
// The greeting: the page's origin and marker, no session code, on the I/O thread.
const RouteRules kGreeting{.api = true, .needsSession = false, .runsOn = RunsOn::IoThread};
// Every route that runs adb or scans: the whole guard, on a handler thread.
const RouteRules kDeviceRoute{.api = true, .needsSession = true, .runsOn = RunsOn::Pool};
// A route that takes a file: the whole guard, its body to the sink it opens.
RouteRules uploadRoute(core::OpenUpload open) {
    RouteRules rules = kDeviceRoute;
    rules.upload = std::make_shared<const core::OpenUpload>(std::move(open));
    return rules;
}
} // namespace

std::string transferFolder() {
    return core::cleanPath(adb::dataDir() + platform::pathSeparator() + "uploads", platform::pathSeparator());
}

gateway::RouteTable routeTable(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                               const gateway::AdbFacts& adbFacts, devices::TransferDeps transfers) {
    // Disconnects and server stops under way, for the shells they cut off.
    auto links = std::make_shared<devices::LinkEvents>();
    if (!transfers.run)
        transfers.run = [adb](core::Seconds limit, const std::vector<std::string>& args, const adb::RunOptions&) {
            return adb(limit, args);
        };
    if (!transfers.adb) transfers.adb = adb;
    if (!transfers.files) transfers.files = std::make_shared<devices::Uploads>(transferFolder());
    return {
        {
            {"/", gateway::handleStatusPage, kPage},
            {"/v1/hello", api(gateway::handleHello(config, adbFacts)), kGreeting},
            {"/v2/devices", api(devices::handleDevices(adb)), kDeviceRoute},
            {"/v2/devices/watch", api(devices::handleDeviceWatch(transfers.run, adb)), kDeviceRoute},
            {"/v2/connect", api(discovery::handleConnectByName(discovery::realConnectByNameDeps(adb))), kDeviceRoute},
            {"/v2/pair", api(devices::handlePair(adb)), kDeviceRoute},
            {"/v2/disconnect", api(devices::handleDisconnect(adb, links)), kDeviceRoute},
            {"/v2/shell", api(devices::handleShell(adb, links)), kDeviceRoute},
            {"/v2/reboot", api(devices::handleReboot(adb)), kDeviceRoute},
            {"/v2/mdns", api(devices::handleMdns(adb)), kDeviceRoute},
            {"/v2/scan", api(discovery::handleScan(adb)), kDeviceRoute},
            {"/v2/release", api(devices::handleRelease(adb, links)), kDeviceRoute},
            {"/v2/install", api(devices::handleInstall(transfers)), uploadRoute(devices::openInstall(transfers.files))},
            {"/v2/push", api(devices::handlePush(transfers)), uploadRoute(devices::openPush(transfers.files))},
            {"/v2/pull", api(devices::handlePull(transfers)), kDeviceRoute},
            {"/v2/screenshot", api(devices::handleScreenshot(transfers)), kDeviceRoute},
            // Paths under the API that no route names are guarded as the API
            // is, then not found.
            {"/v1/", nullptr, kDeviceRoute, true},
            {"/v2/", nullptr, kDeviceRoute, true},
        },
        {"", gateway::handleNotFound, kPage},  // every other path
    };
}

gateway::App buildApp(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                      const gateway::AdbFacts& adbFacts, devices::TransferDeps transfers) {
    return gateway::guardedApp(
        config, std::make_shared<const gateway::RouteTable>(routeTable(config, adb, adbFacts, std::move(transfers))));
}

} // namespace host
