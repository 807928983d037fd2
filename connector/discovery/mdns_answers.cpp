#include "discovery/mdns_answers.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "discovery/dns_reader.h"

namespace discovery {

namespace {

// Each type asked for, and the source its services get; Cast devices give
// only their names.
struct ServiceKind {
    dns::Name type;
    const char* source;  // empty for Cast
    uint64_t hash;
};

const std::vector<ServiceKind>& serviceKinds() {
    static const std::vector<ServiceKind> kinds = [] {
        std::vector<ServiceKind> out{
            {dns::nameOf("_adb-tls-connect._tcp.local"), "mdns", 0},
            {dns::nameOf("_adb-tls-pairing._tcp.local"), "pairing", 0},
            {dns::nameOf("_adb._tcp.local"), "mdns", 0},
            {dns::nameOf("_googlecast._tcp.local"), "", 0},
        };
        for (auto& k : out) k.hash = dns::hashOf(k.type);
        return out;
    }();
    return kinds;
}

// The kind of "instance.<type>", or -1: the name must be one label before a type.
int kindOf(const dns::NameRef& n) {
    if (!n.firstLength) return -1;
    const auto& kinds = serviceKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].hash == n.rest) return int(i);
    return -1;
}

bool isCast(int kind) { return !*serviceKinds()[size_t(kind)].source; }

std::string fnOf(const dns::Message& m, const dns::Record& txt) {
    for (auto s : m.txt(txt))
        if (s.size() > 3 && core::asciiLower(std::string(s.substr(0, 3))) == "fn=") return std::string(s.substr(3));
    return "";
}

uint32_t key(const IPv4& a) { return uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3]; }

} // namespace

const std::vector<dns::Name>& mdnsServiceTypes() {
    static const std::vector<dns::Name> types = [] {
        std::vector<dns::Name> out;
        for (const auto& k : serviceKinds()) out.push_back(k.type);
        return out;
    }();
    return types;
}

bool mayAnswer(const IPv4& sender, const std::vector<IPv4>& own) {
    // Loopback, 0.0.0.0, broadcast, multicast, link-local and public
    // addresses are all outside the private blocks.
    if (!privateIPv4(sender) || sender[3] == 0 || sender[3] == 255) return false;
    if (std::find(own.begin(), own.end(), sender) != own.end()) return false;
    // Only a neighbour on one of the PC's own /24s: anything else is an
    // address the PC would never reach for, forged or not.
    return std::any_of(own.begin(), own.end(), [&](const IPv4& o) {
        return privateIPv4(o) && o[0] == sender[0] && o[1] == sender[1] && o[2] == sender[2];
    });
}

MdnsAnswers::MdnsAnswers(std::vector<IPv4> own, size_t maxKept) : own_(std::move(own)), maxKept_(maxKept) {}

void MdnsAnswers::add(const IPv4& from, uint16_t port, std::string_view bytes) {
    // A sender that could name nothing costs nothing.
    if (!mayAnswer(from, own_) || port != 5353 || bytes.size() > dns::kMaxMessage) return;
    auto m = dns::readMessage(bytes);
    if (!m || !m->response) return;
    // A sender is held only once it has something to keep: datagrams that
    // say nothing cost no memory, however many addresses send them.
    auto it = index_.find(key(from));
    if (it != index_.end()) return take(it->second, *m);
    senders_.push_back({from, {}, {}, {}, {}});
    take(senders_.size() - 1, *m);
    if (senders_.back().order.empty())
        senders_.pop_back();
    else
        index_.emplace(key(from), senders_.size() - 1);
}

bool MdnsAnswers::makeRoom(size_t sender) {
    if (kept_ < maxKept_) return true;
    if (bySize_.empty()) return false;
    auto [most, who] = *bySize_.rbegin();
    // Only from a sender that would still hold more than this one: the
    // fullest gives way, one that said little never does.
    if (most <= senders_[sender].order.size() + 1) return false;
    dropLast(who);
    return true;
}

void MdnsAnswers::kept(size_t sender, Kind kind) {
    Sender& s = senders_[sender];
    if (!s.order.empty()) bySize_.erase({s.order.size(), sender});
    s.order.push_back(kind);
    bySize_.insert({s.order.size(), sender});
    ++kept_;
}

void MdnsAnswers::dropLast(size_t sender) {
    Sender& s = senders_[sender];
    bySize_.erase({s.order.size(), sender});
    switch (s.order.back()) {
    case kService: s.services.pop_back(); break;
    case kHost: s.hosts.pop_back(); break;
    case kCastName: s.castNames.pop_back(); break;
    }
    s.order.pop_back();
    if (!s.order.empty()) bySize_.insert({s.order.size(), sender});
    --kept_;
}

void MdnsAnswers::take(size_t sender, const dns::Message& m) {
    // `s` is looked up again after each record: nothing here moves senders_.
    for (const auto& r : m.records) {
        Sender& s = senders_[sender];
        switch (r.type) {
        case dns::kTypeA: {
            // Only what the sender says about itself.
            if (r.a != s.ip || s.hosts.size() >= kMdnsSenderHosts) break;
            if (std::find(s.hosts.begin(), s.hosts.end(), r.name.hash) != s.hosts.end()) break;
            if (!makeRoom(sender)) break;
            s.hosts.push_back(r.name.hash);
            kept(sender, kHost);
            break;
        }
        case dns::kTypeSrv: {
            int kind = kindOf(r.name);
            if (kind < 0 || s.services.size() >= kMdnsSenderServices) break;
            // A service said again is the one already kept: what came first stays.
            bool known = std::any_of(s.services.begin(), s.services.end(), [&](const Service& k) {
                return k.name == r.name.hash && k.host == r.target.hash && k.port == r.port;
            });
            if (known || !makeRoom(sender)) break;
            s.services.push_back({uint8_t(kind), r.port, r.name.hash, r.target.hash, std::string(m.firstLabel(r.name))});
            kept(sender, kService);
            break;
        }
        case dns::kTypeTxt: {
            int kind = kindOf(r.name);
            if (kind < 0 || !isCast(kind) || s.castNames.size() >= kMdnsSenderCastNames) break;
            // The first friendly name of an instance stays.
            bool known = std::any_of(s.castNames.begin(), s.castNames.end(),
                                     [&](const CastName& c) { return c.instance == r.name.hash; });
            if (known) break;
            std::string fn = fnOf(m, r);
            if (fn.empty() || !makeRoom(sender)) break;
            s.castNames.push_back({r.name.hash, std::move(fn)});
            kept(sender, kCastName);
            break;
        }
        default:
            break;
        }
    }
}

MdnsFindings MdnsAnswers::findings() const {
    MdnsFindings f;
    std::set<std::string> seen;
    for (const auto& s : senders_) {
        const std::string ip = dotted(s.ip);
        for (const auto& svc : s.services) {
            if (std::find(s.hosts.begin(), s.hosts.end(), svc.host) == s.hosts.end()) continue;
            if (isCast(svc.kind)) {
                auto fn = std::find_if(s.castNames.begin(), s.castNames.end(),
                                       [&](const CastName& c) { return c.instance == svc.name; });
                if (fn != s.castNames.end()) f.castNames.emplace(ip, fn->fn);
                continue;
            }
            std::string addr = ip + ":" + std::to_string(svc.port);
            // One entry per service, also when it came in several answers.
            if (!seen.insert(addr + " " + svc.instance).second) continue;
            f.services.push_back({addr, ip, svc.instance, serviceKinds()[svc.kind].source, ""});
        }
    }
    return f;
}

} // namespace discovery
