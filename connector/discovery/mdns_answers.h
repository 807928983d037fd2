#pragma once
// What the connector's own mDNS query learns: adb services as scan records,
// and the friendly names that Cast devices announce. Pure: no sockets.
//
// Anyone on the network may answer, so an answer speaks only for its sender:
// a service counts only when its host's address record is the sender's own
// source address, and a sender that is no private host of the network (or is
// this PC, or outside the PC's own /24s) is not heard at all. Each sender has a
// share of its own, and when all senders together reach the overall bound
// what goes is the last records of the senders holding the most, so neither a
// flood from many addresses nor a crafted packet can push out another
// sender's first answers or cost more than a small constant per byte.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discovery/dns_message.h"
#include "discovery/found.h"
#include "discovery/subnets.h"

namespace discovery {

// Every datagram that arrives while the query listens is read (the reader
// costs a small constant per byte); what is bounded is what is kept.
//
// Kept per sender: services of the asked-for types, host names that carry the
// sender's address, Cast friendly names. A TV announces three or four
// services; what a sender says past its share is dropped, its first records
// stay.
inline constexpr size_t kMdnsSenderServices = 32;
inline constexpr size_t kMdnsSenderHosts = 32;
inline constexpr size_t kMdnsSenderCastNames = 32;
// Kept from all senders together: 2048 records (services, host names and Cast
// names alike), at most about 300 bytes each (a 63-byte instance, a 255-byte
// friendly name), so well under 1 MiB for one query whatever the network
// sends. Once all are taken, a new record of a sender that holds fewer than
// the sender holding the most pushes out that one's last record; a sender at
// or over the most drops its own new one. So a sender is never cut below
// 2048 / (senders heard), and one that has said little keeps all it said.
inline constexpr size_t kMdnsMaxKept = 2048;

// The service types asked for: adb's three, then Cast.
const std::vector<dns::Name>& mdnsServiceTypes();

struct MdnsFindings {
    // As adb's listing gives them: Addr "ip:port", the instance as Name,
    // Source "pairing" for pairing services and "mdns" for the rest.
    std::vector<found> services;
    // A Cast device's "fn" by the address that announced it, the first one seen.
    std::map<std::string, std::string> castNames;
};

// A host whose answers may name it: an address in the /24 of one of the PC's
// own (private) addresses, neither the block's first or last address nor one
// of the PC's own.
bool mayAnswer(const IPv4& sender, const std::vector<IPv4>& own);

// The answers of one query, taken one datagram at a time. Services are read
// from their SRV records (the instance's port and host), the host's A record
// and, for Cast, the instance's TXT record, wherever in the sender's answers
// they came; a service without the sender's address is left out.
class MdnsAnswers {
public:
    explicit MdnsAnswers(std::vector<IPv4> own, size_t maxKept = kMdnsMaxKept);

    // One datagram from `from`, sent from `port`; the caller reads on to the
    // end of its listening time whatever came before.
    void add(const IPv4& from, uint16_t port, std::string_view bytes);

    // Every service each sender announced for itself, senders in the order
    // first heard: two senders (or one sender twice) that name one address
    // differently are both listed.
    MdnsFindings findings() const;

    // Records kept now, from all senders together (services, host names, Cast names).
    size_t kept() const { return kept_; }

private:
    struct Service {
        uint8_t kind;
        uint16_t port;
        uint64_t name, host;
        std::string instance;
    };
    struct CastName {
        uint64_t instance;
        std::string fn;
    };
    enum Kind : uint8_t { kService, kHost, kCastName };
    // Each list holds at most 32, so a look through one is a bounded cost per record.
    struct Sender {
        IPv4 ip;
        std::vector<Service> services;
        std::vector<uint64_t> hosts;  // names whose A record is the sender
        std::vector<CastName> castNames;
        std::vector<Kind> order;      // the kind of each record kept, first kept first
    };
    void take(size_t sender, const dns::Message& m);
    // Room for one more record of this sender within kMdnsMaxKept; false: drop it.
    bool makeRoom(size_t sender);
    void kept(size_t sender, Kind kind);
    void dropLast(size_t sender);

    std::vector<IPv4> own_;
    size_t maxKept_;
    size_t kept_ = 0;
    std::vector<Sender> senders_;  // in the order they were first heard
    std::unordered_map<uint32_t, size_t> index_;
    std::set<std::pair<size_t, size_t>> bySize_;  // (records kept, sender), for the sender holding the most
};

} // namespace discovery
