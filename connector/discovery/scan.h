#pragma once
// "/v2/scan": connected network devices, adb's mDNS services and a probe of
// port 5555 on the PC's private /24 blocks, merged by address, named, sorted.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/regex.hpp>

#include "adb/runner.h"
#include "core/json.h"
#include "gateway/api.h"

namespace discovery {

struct found {
    std::string Addr;
    std::string IP;
    std::string Name;
    std::string Source;  // "connected", "mdns", "pairing" or "port"
    std::string State;   // only for "connected"
};

core::Json toJson(const found& f);

// The results of one scan, merged under its lock.
struct Results {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<found>> byAddr;
};

// The first record for an address stays; a later one can only fill an empty name.
void addFound(Results& results, found f);

const boost::regex& mdnsLinePattern();

// The records of adb's "mdns services" listing.
std::vector<found> parseMdns(const std::string& output);

// Go's host-and-port split: the host, or nullopt when the text does not split.
std::optional<std::string> splitHost(const std::string& hostport);

// What one scan needs from the world; tests put fakes in.
struct ScanDeps {
    adb::AdbRunner adb;
    std::function<std::vector<std::array<unsigned char, 4>>()> subnets;
    std::function<bool(const std::string& ip)> probe;  // port 5555 accepts a connection
    std::function<std::string(const std::string&)> castName;
    std::function<std::string(const std::string&)> hostName;
};

ScanDeps realScanDeps(adb::AdbRunner adb);

// Runs one scan: the reply object with "devices" and "subnets".
core::Json scan(const ScanDeps& deps);

gateway::apiFunc handleScan(adb::AdbRunner adb);

} // namespace discovery
