#pragma once
// The network as the system sees it: the API's listening socket, the
// interfaces and their addresses, the resolver's names. One POSIX unit
// (net_posix.cpp) and one Windows unit (net_windows.cpp); CMake picks one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace platform {

// Settings for the API's listening socket before it is bound: the port is
// taken for this program alone (on POSIX a quick restart may rebind it).
core::Status prepareListener(std::intptr_t nativeSocket);

struct InterfaceAddress {
    std::vector<unsigned char> bytes;  // 4 or 16
    bool hasMask = false;
};
struct Interface {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::vector<InterfaceAddress> addresses;
};
// Whether the peer of a connected socket has closed or reset it. Reads
// nothing: bytes that wait on the socket stay for whoever reads it next, and
// a peer that sent some is taken as still there. Safe beside the socket's
// owner as long as nothing reads it at the same moment.
bool peerHasGone(std::intptr_t nativeSocket);

// nullopt when the list cannot be had.
std::optional<std::vector<Interface>> interfaces();

// The system resolver's name for an IPv4 address (blocking); nullopt when none.
std::optional<std::string> reverseLookup(const std::string& ipv4);

} // namespace platform
