#pragma once
// Where one TV's connect service is now, asked by its service instance name
// (the scan's mDNS entries carry it as their name): a TV with wireless
// debugging takes a new port after each reboot or toggle, but keeps its name.
//
// As with the scan's answers, an answer speaks only for its sender: the
// service counts only when the address record of its host is the sender's
// own source address, from port 5353 of a private neighbour on one of the
// PC's /24s (mayAnswer). Nothing but the asked-for instance is kept, a few
// records per sender at most, and every datagram costs the reader a small
// constant per byte.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discovery/dns_message.h"
#include "discovery/subnets.h"

namespace discovery {

// How long the network is asked before the name counts as not announced.
inline constexpr std::chrono::milliseconds kInstanceListen{1500};
// DNS's limit for one label: the instance is the first label of its name.
inline constexpr size_t kMaxInstanceName = 63;
// Kept per sender: services of the instance (a TV announces one) and the
// names of hosts at the sender's address that came before their service.
inline constexpr size_t kInstanceSenderServices = 4;
inline constexpr size_t kInstanceSenderEarlyHosts = 4;

// A name a page may ask for: 1 to 63 bytes, none of them a control character.
bool instanceNameOk(std::string_view instance);

// "<instance>._adb-tls-connect._tcp.local" as labels, the instance one label.
dns::Name connectServiceName(std::string_view instance);

// The question for that name's SRV record, with the unicast-response bit as
// the scan's query has it; responders add the host's address record. A
// responder ignores a datagram that repeats the one it had within the last
// second, so each look-up's query carries an id of its own (never 0): a
// reconnect right after another one, or one beside a page's other tab, is
// still answered.
std::string instanceQuery(std::string_view instance, uint16_t id);

// The answers to that question, one datagram at a time.
class InstanceAnswers {
public:
    InstanceAnswers(std::string_view instance, std::vector<IPv4> own);

    // One datagram from `from`, sent from `port`; true once some sender has
    // announced the instance at its own address (in this or an earlier one).
    bool add(const IPv4& from, uint16_t port, std::string_view bytes);

    // "ip:port" of the first service so announced.
    std::optional<std::string> located() const { return located_; }

private:
    struct Service {
        uint64_t host;
        uint16_t port;
    };
    struct Sender {
        IPv4 ip;
        std::vector<Service> services;
        std::vector<uint64_t> hosts;       // at the sender's address, named by a kept service
        std::vector<uint64_t> earlyHosts;  // at the sender's address, before any service named them
    };
    void take(Sender& s, const dns::Message& m);
    bool matches(const dns::Message& m, const dns::NameRef& n) const;

    dns::Name want_;
    uint64_t wantHash_;
    std::vector<IPv4> own_;
    std::unordered_map<uint32_t, Sender> senders_;  // only those that said something kept
    std::optional<std::string> located_;
};

// Asks the network from each of the PC's addresses and listens until a
// sender announces the instance at its own address or `listen` passes:
// "ip:port", or nothing.
std::optional<std::string> locateInstance(const std::vector<IPv4>& own, std::string_view instance,
                                          std::chrono::milliseconds listen = kInstanceListen);

} // namespace discovery
