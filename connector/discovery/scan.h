#pragma once
// "/v2/scan": connected network devices, adb's mDNS services, the services
// that our own mDNS query finds, and a probe of port 5555 on the PC's private
// /24 blocks, merged by address, named, sorted.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adb/runner.h"
#include "core/handler.h"
#include "core/json.h"
#include "discovery/found.h"
#include "discovery/mdns_answers.h"

namespace discovery {

// The host of "host:port" or "[host]:port"; nullopt when the text has no
// port, more than one colon outside brackets, or stray brackets.
std::optional<std::string> splitHost(const std::string& hostport);

// What one scan needs from the world; tests put fakes in.
struct ScanDeps {
    adb::AdbRunner adb;
    std::function<std::vector<std::array<unsigned char, 4>>()> subnets;
    std::function<bool(const std::string& ip)> probe;  // port 5555 accepts a connection
    std::function<std::string(const std::string&)> castName;
    std::function<std::string(const std::string&)> hostName;
    // The connector's own mDNS query from the given addresses; none: not asked.
    std::function<MdnsFindings(const std::vector<std::array<unsigned char, 4>>&)> mdnsQuery = {};
};

ScanDeps realScanDeps(adb::AdbRunner adb);

// Runs one scan: the reply object with "devices" and "subnets"; an error when
// the system gives no threads for its tasks.
core::Result<core::Json> scan(const ScanDeps& deps);

core::apiFunc handleScan(adb::AdbRunner adb);

} // namespace discovery
