// Windows side of the network as the system sees it.
#include "platform/net.h"

#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "platform/windows_common.h"

namespace platform {

bool peerHasGone(std::intptr_t socket) {
    SOCKET s = SOCKET(socket);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now{0, 0};
    if (::select(0, &readable, nullptr, nullptr, &now) != 1) return false;
    // Readable: a peek tells bytes (still there) from the end or a reset.
    char c;
    int n = ::recv(s, &c, 1, MSG_PEEK);
    if (n > 0) return false;
    return n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK;
}

core::Status prepareListener(std::intptr_t socket) {
    // SO_REUSEADDR would let another program bind the same port here.
    BOOL on = TRUE;
    if (::setsockopt(SOCKET(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0)
        return core::fail("setsockopt SO_EXCLUSIVEADDRUSE: " + systemText(DWORD(::WSAGetLastError())));
    return {};
}

namespace {
// Winsock for the resolver; Asio starts it too, and the count is shared.
void ensureWinsock() {
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)ready;
}
} // namespace

std::optional<std::vector<Interface>> interfaces() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc = ::GetAdaptersAddresses(AF_UNSPEC,
                                    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc != NO_ERROR) return std::nullopt;
    std::vector<Interface> out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        Interface itf;
        // The name users see: "Wi-Fi", "vEthernet (WSL)", "VMware Network Adapter VMnet8".
        itf.name = a->FriendlyName ? narrow(a->FriendlyName) : std::string(a->AdapterName);
        itf.up = a->OperStatus == IfOperStatusUp;
        itf.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* sa = u->Address.lpSockaddr;
            if (!sa) continue;
            InterfaceAddress addr;
            addr.hasMask = true;  // every unicast address comes with its prefix length
            if (sa->sa_family == AF_INET) {
                auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
                addr.bytes.assign(b, b + 4);
            } else if (sa->sa_family == AF_INET6) {
                auto* b =
                    reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
                addr.bytes.assign(b, b + 16);
            } else {
                continue;
            }
            itf.addresses.push_back(std::move(addr));
        }
        out.push_back(std::move(itf));
    }
    return out;
}

std::optional<std::string> reverseLookup(const std::string& ipv4) {
    ensureWinsock();
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ipv4.c_str(), &sin.sin_addr) != 1) return std::nullopt;
    wchar_t host[NI_MAXHOST];
    if (::GetNameInfoW(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return narrow(host);
}

} // namespace platform
