#pragma once
// The connector's own mDNS query: one question for the service types, sent
// out of each interface that holds one of the PC's private addresses, and
// the unicast answers read for a bounded time. No port 5353 is bound, and
// nothing is ever answered or announced.
#include <chrono>
#include <vector>

#include "discovery/mdns_answers.h"
#include "discovery/subnets.h"

namespace discovery {

inline constexpr std::chrono::milliseconds kMdnsListen{1200};

// Sends the query from an ephemeral port of each address and reads what
// comes back within `listen`, within the budgets of MdnsAnswers; packets that
// are no well-formed response from port 5353 are dropped.
MdnsFindings queryMdns(const std::vector<IPv4>& ownAddresses, std::chrono::milliseconds listen = kMdnsListen);

} // namespace discovery
