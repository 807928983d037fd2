#pragma once
// The PC's own private IPv4 addresses on real network interfaces.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/net.h"

namespace discovery {

using IPv4 = std::array<unsigned char, 4>;

// Names of virtual machine, virtual switch, WSL and container adapters.
bool virtualAdapter(const std::string& name);
bool privateIPv4(const IPv4& a);
// 4 bytes as they are, the IPv4-mapped form of 16 bytes reduced; nullopt for real IPv6.
std::optional<IPv4> toIPv4(const std::vector<unsigned char>& bytes);

// The rules applied to an interface list, in its order, duplicates kept.
std::vector<IPv4> privateAddresses(const std::vector<platform::Interface>& interfaces);

std::vector<IPv4> localSubnets();

std::string dotted(const IPv4& a);

} // namespace discovery
