#pragma once
// What the connector's own mDNS query learnt: adb services as scan records,
// and the friendly names that Cast devices announce. Pure: no sockets.
#include <map>
#include <string>
#include <vector>

#include "discovery/dns_message.h"
#include "discovery/found.h"

namespace discovery {

// The service types asked for: adb's three, then Cast.
const std::vector<dns::Name>& mdnsServiceTypes();

struct MdnsFindings {
    // As adb's listing gives them: Addr "ip:port", the instance as Name,
    // Source "pairing" for pairing services and "mdns" for the rest.
    std::vector<found> services;
    // A Cast device's "fn" by its IPv4 address, the first one seen.
    std::map<std::string, std::string> castNames;
};

// Services are read from their SRV records (the instance's port and host),
// the host's A record and, for Cast, the instance's TXT record, wherever in
// the answers they came. A service without an IPv4 address is left out.
MdnsFindings readFindings(const std::vector<dns::Message>& answers);

} // namespace discovery
