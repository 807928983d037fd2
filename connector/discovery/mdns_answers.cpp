#include "discovery/mdns_answers.h"

#include <algorithm>
#include <set>

#include "core/text.h"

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
    return std::find(own.begin(), own.end(), sender) == own.end();
}

MdnsAnswers::MdnsAnswers(std::vector<IPv4> own, size_t maxPackets) : own_(std::move(own)), maxPackets_(maxPackets) {}

bool MdnsAnswers::add(const IPv4& from, uint16_t port, std::string_view bytes) {
    if (packets_ >= maxPackets_) return false;
    // A sender that could name nothing costs nobody's budget.
    if (!mayAnswer(from, own_)) return true;
    auto [it, fresh] = index_.try_emplace(key(from), senders_.size());
    if (fresh) {
        senders_.emplace_back();
        senders_.back().ip = from;
    }
    Sender& s = senders_[it->second];
    if (s.packets >= kMdnsSenderPackets || bytes.size() > kMdnsSenderBytes - s.bytes) return true;
    ++s.packets;
    s.bytes += bytes.size();
    ++packets_;
    if (port == 5353 && bytes.size() <= dns::kMaxMessage) {
        auto m = dns::readMessage(bytes);
        if (m && m->response) take(s, *m);
    }
    return packets_ < maxPackets_;
}

void MdnsAnswers::take(Sender& s, const dns::Message& m) {
    for (const auto& r : m.records) {
        switch (r.type) {
        case dns::kTypeA:
            // Only what the sender says about itself.
            if (r.a == s.ip && s.hosts.size() < kMdnsSenderHosts) s.hosts.insert(r.name.hash);
            break;
        case dns::kTypeSrv: {
            int kind = kindOf(r.name);
            if (kind < 0 || s.services.size() >= kMdnsSenderServices) break;
            uint64_t k = r.name.hash ^ (r.target.hash * 0x9e3779b97f4a7c15ull) ^ r.port;
            if (s.serviceKeys.insert(k).second)
                s.services.push_back({uint8_t(kind), r.port, r.name.hash, r.target.hash, std::string(m.firstLabel(r.name))});
            break;
        }
        case dns::kTypeTxt: {
            int kind = kindOf(r.name);
            if (kind < 0 || !isCast(kind) || s.castNames.size() >= kMdnsSenderCastNames) break;
            if (s.castNames.count(r.name.hash)) break;
            std::string fn = fnOf(m, r);
            if (!fn.empty()) s.castNames.emplace(r.name.hash, std::move(fn));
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
    size_t kept = 0;
    for (const auto& s : senders_) {
        const std::string ip = dotted(s.ip);
        for (const auto& svc : s.services) {
            if (kept >= kMdnsMaxFindings) return f;
            if (!s.hosts.count(svc.host)) continue;
            if (isCast(svc.kind)) {
                auto fn = s.castNames.find(svc.name);
                if (fn != s.castNames.end() && f.castNames.emplace(ip, fn->second).second) ++kept;
                continue;
            }
            std::string addr = ip + ":" + std::to_string(svc.port);
            // One entry per service, also when it came in several answers.
            if (!seen.insert(addr + " " + svc.instance).second) continue;
            f.services.push_back({addr, ip, svc.instance, serviceKinds()[svc.kind].source, ""});
            ++kept;
        }
    }
    return f;
}

} // namespace discovery
