#include "discovery/subnets.h"

#include "core/text.h"

namespace discovery {

bool virtualAdapter(const std::string& name) {
    std::string low = core::asciiLower(name);
    for (const char* mark : {"vmware", "virtualbox", "vethernet", "wsl", "docker"})
        if (core::contains(low, mark)) return true;
    return false;
}

bool privateIPv4(const IPv4& a) {
    return a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168);
}

std::optional<IPv4> toIPv4(const std::vector<unsigned char>& b) {
    if (b.size() == 4) return IPv4{b[0], b[1], b[2], b[3]};
    if (b.size() != 16) return std::nullopt;
    for (int i = 0; i < 10; ++i)
        if (b[i] != 0) return std::nullopt;
    if (b[10] != 0xff || b[11] != 0xff) return std::nullopt;
    return IPv4{b[12], b[13], b[14], b[15]};
}

std::vector<IPv4> privateAddresses(const std::vector<platform::Interface>& interfaces) {
    std::vector<IPv4> out;
    for (const auto& itf : interfaces) {
        if (!itf.up || itf.loopback || virtualAdapter(itf.name)) continue;
        for (const auto& addr : itf.addresses) {
            if (!addr.hasMask) continue;
            auto v4 = toIPv4(addr.bytes);
            if (v4 && privateIPv4(*v4)) out.push_back(*v4);
        }
    }
    return out;
}

std::vector<IPv4> localSubnets() {
    auto list = platform::interfaces();
    if (!list) return {};
    return privateAddresses(*list);
}

std::string dotted(const IPv4& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

} // namespace discovery
