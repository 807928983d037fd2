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

// The results of one scan, merged by address under its lock. An address has
// more than one record only when mDNS answers named it differently.
struct Results {
    std::mutex lock;
    std::multimap<std::string, std::shared_ptr<found>> byAddr;
};

// The first record for an address stays; a later one can only fill an empty
// name. But when the address is held by mDNS answers ("mdns" or "pairing")
// and another answer names it differently, that one is listed beside them:
// anyone may answer, and no answer speaks over another.
void addFound(Results& results, found f);

// The order of the scan's list: by address, then name, then source, byte for byte.
bool listedBefore(const found& a, const found& b);

} // namespace discovery
