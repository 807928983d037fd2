#pragma once
// What the connector's own mDNS query learns: adb services as scan records,
// and the friendly names that Cast devices announce. Pure: no sockets.
//
// Anyone on the network may answer, so an answer speaks only for its sender:
// a service counts only when its host's address record is the sender's own
// source address, and a sender that is no private host of the network (or is
// this PC) is not heard at all. Each sender has a budget of its own, and what
// one scan keeps is capped, so neither a flood nor a crafted packet can push
// out another sender's answers or cost more than a small constant per byte.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "discovery/dns_message.h"
#include "discovery/found.h"
#include "discovery/subnets.h"

namespace discovery {

// Datagrams taken in one query from all senders together.
inline constexpr size_t kMdnsMaxPackets = 256;
// One sender's share: a responder answers our four questions in a few packets
// of a few KiB at most.
inline constexpr size_t kMdnsSenderPackets = 32;
inline constexpr size_t kMdnsSenderBytes = 64 * 1024;
// Kept per sender: services of the asked-for types, host names that carry the
// sender's address, Cast friendly names. A TV announces three or four services.
inline constexpr size_t kMdnsSenderServices = 32;
inline constexpr size_t kMdnsSenderHosts = 32;
inline constexpr size_t kMdnsSenderCastNames = 32;
// Services and Cast names from mDNS in one scan, from all senders together.
inline constexpr size_t kMdnsMaxFindings = 512;

// The service types asked for: adb's three, then Cast.
const std::vector<dns::Name>& mdnsServiceTypes();

struct MdnsFindings {
    // As adb's listing gives them: Addr "ip:port", the instance as Name,
    // Source "pairing" for pairing services and "mdns" for the rest.
    std::vector<found> services;
    // A Cast device's "fn" by the address that announced it, the first one seen.
    std::map<std::string, std::string> castNames;
};

// A host whose answers may name it: a private address that is neither a
// block's first or last address nor one of the PC's own.
bool mayAnswer(const IPv4& sender, const std::vector<IPv4>& own);

// The answers of one query, taken one datagram at a time. Services are read
// from their SRV records (the instance's port and host), the host's A record
// and, for Cast, the instance's TXT record, wherever in the sender's answers
// they came; a service without the sender's address is left out.
class MdnsAnswers {
public:
    explicit MdnsAnswers(std::vector<IPv4> own, size_t maxPackets = kMdnsMaxPackets);

    // One datagram from `from`, sent from `port`. False once the overall
    // budget is spent: nothing more will be taken, the caller may stop reading.
    bool add(const IPv4& from, uint16_t port, std::string_view bytes);

    MdnsFindings findings() const;

private:
    struct Service {
        uint8_t kind;
        uint16_t port;
        uint64_t name, host;
        std::string instance;
    };
    struct Sender {
        IPv4 ip;
        size_t packets = 0, bytes = 0;
        std::vector<Service> services;
        std::unordered_set<uint64_t> serviceKeys;
        std::unordered_set<uint64_t> hosts;                     // names whose A record is the sender
        std::unordered_map<uint64_t, std::string> castNames;    // by instance name
    };
    void take(Sender& s, const dns::Message& m);

    std::vector<IPv4> own_;
    size_t maxPackets_;
    size_t packets_ = 0;
    std::vector<Sender> senders_;  // in the order they were first heard
    std::unordered_map<uint32_t, size_t> index_;
};

} // namespace discovery
