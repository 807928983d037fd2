// POSIX side of the network as the system sees it.
#include "platform/net.h"

#include <cerrno>
#include <memory>

#include <ifaddrs.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/posix_errors.h"

namespace platform {

bool peerHasGone(std::intptr_t socket) {
    pollfd p{int(socket), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
    // Readable without a hang-up: bytes of the client's next request.
    return false;
}

core::Status prepareListener(std::intptr_t socket) {
    // Only lets a new listener take a port whose old connections linger in
    // TIME_WAIT; a port with a live listener stays taken.
    int on = 1;
    if (::setsockopt(int(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return core::fail("setsockopt SO_REUSEADDR: " + errnoText(errno));
    return {};
}

std::optional<std::vector<Interface>> interfaces() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return std::nullopt;
    // Freed on every way out, also when a push_back throws.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
    std::vector<Interface> out;
    auto entry = [&](const char* name, unsigned flags) -> Interface& {
        for (auto& i : out)
            if (i.name == name) return i;
        out.push_back(Interface{name, (flags & IFF_UP) != 0, (flags & IFF_LOOPBACK) != 0, {}});
        return out.back();
    };
    for (ifaddrs* a = list.get(); a; a = a->ifa_next) {
        Interface& itf = entry(a->ifa_name, a->ifa_flags);
        if (!a->ifa_addr) continue;
        InterfaceAddress addr;
        addr.hasMask = a->ifa_netmask != nullptr;
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            auto* b = reinterpret_cast<unsigned char*>(&sin->sin_addr);
            addr.bytes.assign(b, b + 4);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            auto* b = reinterpret_cast<unsigned char*>(&sin6->sin6_addr);
            addr.bytes.assign(b, b + 16);
        } else {
            continue;
        }
        itf.addresses.push_back(std::move(addr));
    }
    return out;
}

std::optional<std::string> reverseLookup(const std::string& ipv4) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ipv4.c_str(), &sin.sin_addr) != 1) return std::nullopt;
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return std::string(host);
}

} // namespace platform
