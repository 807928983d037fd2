#pragma once
// One network-scan result, and the merged results of one scan.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"

namespace discovery {

struct found {
    std::string Addr;
    std::string IP;
    std::string Name;
    std::string Source;  // "connected", "mdns", "pairing" or "port"
    std::string State;   // only for "connected"
};

core::Json toJson(const found& f);

// The results of one scan, merged by address under its lock.
struct Results {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<found>> byAddr;
};

// The first record for an address stays; a later one can only fill an empty name.
void addFound(Results& results, found f);

} // namespace discovery
