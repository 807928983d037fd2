#pragma once
// One mDNS question sent to the group and the unicast answers to it heard
// for a bounded time: what the scan's query and the look-up of one TV by its
// name share. No port 5353 is bound, and nothing is ever answered or
// announced.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/subnets.h"

namespace discovery {

// One datagram heard: its sender, the sender's port and its bytes (any
// size up to a UDP datagram's; the caller drops what it does not read).
// True ends the listen at once: what the caller waited for has come.
using MdnsHeard = std::function<bool(const IPv4& from, uint16_t port, std::string_view bytes)>;

// Sends `query` to 224.0.0.251:5353 from an ephemeral port of each of the
// PC's addresses (once per address), out of that address's interface, and
// hands every datagram that comes back to `heard` until `listen` has passed
// or `heard` says it has what it wanted. False when no address could send.
bool askMdns(const std::vector<IPv4>& ownAddresses, const std::string& query, std::chrono::milliseconds listen,
             const MdnsHeard& heard);

} // namespace discovery
