#include "discovery/mdns_instance.h"

#include <algorithm>
#include <atomic>

#include "discovery/dns_reader.h"
#include "discovery/mdns_answers.h"
#include "discovery/mdns_socket.h"

namespace discovery {

bool instanceNameOk(std::string_view instance) {
    if (instance.empty() || instance.size() > kMaxInstanceName) return false;
    return std::none_of(instance.begin(), instance.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

dns::Name connectServiceName(std::string_view instance) {
    return {std::string(instance), "_adb-tls-connect", "_tcp", "local"};
}

std::string instanceQuery(std::string_view instance, uint16_t id) {
    return dns::writeQuery({connectServiceName(instance)}, true, dns::kTypeSrv, id);
}

InstanceAnswers::InstanceAnswers(std::string_view instance, std::vector<IPv4> own)
    : want_(connectServiceName(instance)), wantHash_(dns::hashOf(want_)), own_(std::move(own)) {}

bool InstanceAnswers::matches(const dns::Message& m, const dns::NameRef& n) const {
    // The hash sorts out every other name at once; the labels (255 bytes at
    // most) are compared only for the one that has the asked-for hash.
    return n.hash == wantHash_ && dns::sameName(m.labels(n), want_);
}

void InstanceAnswers::take(Sender& s, const dns::Message& m) {
    // The services first, so that an address record in the same datagram
    // finds the service that names its host, wherever it stands.
    for (const auto& r : m.records) {
        if (r.type != dns::kTypeSrv || s.services.size() >= kInstanceSenderServices || !matches(m, r.name)) continue;
        bool known = std::any_of(s.services.begin(), s.services.end(),
                                 [&](const Service& k) { return k.host == r.target.hash && k.port == r.port; });
        if (!known) s.services.push_back({r.target.hash, r.port});
    }
    for (const auto& r : m.records) {
        // Only what the sender says about itself.
        if (r.type != dns::kTypeA || r.a != s.ip) continue;
        const uint64_t host = r.name.hash;
        if (std::find(s.hosts.begin(), s.hosts.end(), host) != s.hosts.end()) continue;
        bool named = std::any_of(s.services.begin(), s.services.end(), [&](const Service& k) { return k.host == host; });
        if (named)
            s.hosts.push_back(host);
        else if (s.earlyHosts.size() < kInstanceSenderEarlyHosts &&
                 std::find(s.earlyHosts.begin(), s.earlyHosts.end(), host) == s.earlyHosts.end())
            s.earlyHosts.push_back(host);
    }
}

bool InstanceAnswers::add(const IPv4& from, uint16_t port, std::string_view bytes) {
    if (located_) return true;
    // A sender that could name nothing costs nothing.
    if (!mayAnswer(from, own_) || port != 5353 || bytes.size() > dns::kMaxMessage) return false;
    auto m = dns::readMessage(bytes);
    if (!m || !m->response) return false;
    const uint32_t key = uint32_t(from[0]) << 24 | uint32_t(from[1]) << 16 | uint32_t(from[2]) << 8 | from[3];
    auto it = senders_.find(key);
    Sender fresh{from, {}, {}, {}};
    Sender& s = it != senders_.end() ? it->second : fresh;
    take(s, *m);
    for (const auto& svc : s.services) {
        auto at = [&](const std::vector<uint64_t>& hosts) {
            return std::find(hosts.begin(), hosts.end(), svc.host) != hosts.end();
        };
        if (at(s.hosts) || at(s.earlyHosts)) {
            located_ = dotted(from) + ":" + std::to_string(svc.port);
            return true;
        }
    }
    // A sender is held only once it has something to keep: datagrams that
    // say nothing of the instance cost no memory, however many send them.
    if (it == senders_.end() && (!fresh.services.empty() || !fresh.earlyHosts.empty()))
        senders_.emplace(key, std::move(fresh));
    return false;
}

std::optional<std::string> locateInstance(const std::vector<IPv4>& own, std::string_view instance,
                                          std::chrono::milliseconds listen) {
    // Ids in turn from a start that differs between runs of the connector.
    static std::atomic<uint32_t> next{uint32_t(std::chrono::steady_clock::now().time_since_epoch().count())};
    uint16_t id = uint16_t(next++);
    if (id == 0) id = uint16_t(next++);
    InstanceAnswers answers(instance, own);
    askMdns(own, instanceQuery(instance, id), listen, [&](const IPv4& from, uint16_t port, std::string_view bytes) {
        return answers.add(from, port, bytes);
    });
    return answers.located();
}

} // namespace discovery
