#pragma once
// "/v2/scan": connected network devices, adb's mDNS services, the services
// that our own mDNS query finds, and a probe of port 5555 on the PC's private
// /24 blocks, merged by address, named, sorted.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adb/runner.h"
#include "core/handler.h"
#include "core/json.h"
#include "discovery/found.h"
#include "discovery/mdns_answers.h"
#include "discovery/name_probes.h"

namespace discovery {

// The host of "host:port" or "[host]:port"; nullopt when the text has no
// port, more than one colon outside brackets, or stray brackets.
std::optional<std::string> splitHost(const std::string& hostport);

// What one scan needs from the world; tests put fakes in.
struct ScanDeps {
    adb::AdbRunner adb;
    std::function<std::vector<std::array<unsigned char, 4>>()> subnets;
    // Tries port 5555 of every address, calling `open` with each that accepts.
    std::function<void(const std::vector<std::string>& ips, const std::function<void(const std::string&)>& open)> probe;
    // The name probes of one scan (Cast, reverse DNS), one set per scan.
    std::function<std::unique_ptr<NameProbes>()> names;
    // The connector's own mDNS query from the given addresses; none: not asked.
    std::function<MdnsFindings(const std::vector<std::array<unsigned char, 4>>&)> mdnsQuery = {};
};

ScanDeps realScanDeps(adb::AdbRunner adb);

// A probe from a test of one address at a time, asked in order.
decltype(ScanDeps::probe) probeEach(std::function<bool(const std::string& ip)> accepts);

// Runs one scan: the reply object with "devices" and "subnets"; an error when
// the system gives no threads for its two mDNS tasks. The probe runs on the
// caller's thread; the name probes beside it and after it, within one
// deadline 1.5 s after the other parts end, and none is under way for the
// scan when it returns.
core::Result<core::Json> scan(const ScanDeps& deps);

core::apiFunc handleScan(adb::AdbRunner adb);

} // namespace discovery
