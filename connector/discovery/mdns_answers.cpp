#include "discovery/mdns_answers.h"

#include <set>

#include "core/text.h"
#include "discovery/subnets.h"

namespace discovery {

namespace {

// Each type asked for, and the source its services get; Cast devices give
// only their names.
struct ServiceKind {
    dns::Name type;
    const char* source;  // empty for Cast
};

const std::vector<ServiceKind>& serviceKinds() {
    static const std::vector<ServiceKind> kinds{
        {dns::nameOf("_adb-tls-connect._tcp.local"), "mdns"},
        {dns::nameOf("_adb-tls-pairing._tcp.local"), "pairing"},
        {dns::nameOf("_adb._tcp.local"), "mdns"},
        {dns::nameOf("_googlecast._tcp.local"), ""},
    };
    return kinds;
}

// Every record of one type, from every answer.
std::vector<const dns::Record*> ofType(const std::vector<dns::Message>& answers, uint16_t type) {
    std::vector<const dns::Record*> out;
    for (const auto& m : answers)
        for (const auto& r : m.records)
            if (r.type == type) out.push_back(&r);
    return out;
}

const dns::Record* firstNamed(const std::vector<const dns::Record*>& records, const dns::Name& name) {
    for (const auto* r : records)
        if (dns::sameName(r->name, name)) return r;
    return nullptr;
}

std::string fnOf(const dns::Record& txt) {
    for (const auto& s : txt.txt)
        if (s.size() > 3 && core::asciiLower(s.substr(0, 3)) == "fn=") return s.substr(3);
    return "";
}

} // namespace

const std::vector<dns::Name>& mdnsServiceTypes() {
    static const std::vector<dns::Name> types = [] {
        std::vector<dns::Name> out;
        for (const auto& k : serviceKinds()) out.push_back(k.type);
        return out;
    }();
    return types;
}

MdnsFindings readFindings(const std::vector<dns::Message>& answers) {
    MdnsFindings f;
    auto srvs = ofType(answers, dns::kTypeSrv);
    auto hosts = ofType(answers, dns::kTypeA);
    auto txts = ofType(answers, dns::kTypeTxt);
    std::set<std::string> seen;
    for (const auto* srv : srvs) {
        // The instance is the one label before the service type.
        const ServiceKind* kind = nullptr;
        for (const auto& k : serviceKinds())
            if (srv->name.size() == k.type.size() + 1 && dns::endsWith(srv->name, k.type)) kind = &k;
        if (!kind) continue;
        const dns::Record* host = firstNamed(hosts, srv->target);
        if (!host) continue;
        std::string ip = dotted(host->a);
        if (!*kind->source) {
            const dns::Record* txt = firstNamed(txts, srv->name);
            std::string fn = txt ? fnOf(*txt) : "";
            if (!fn.empty()) f.castNames.emplace(ip, fn);
            continue;
        }
        std::string addr = ip + ":" + std::to_string(srv->port);
        const std::string& instance = srv->name.front();
        // One entry per service, also when it came in several answers.
        if (!seen.insert(addr + " " + instance).second) continue;
        f.services.push_back({addr, ip, instance, kind->source, ""});
    }
    return f;
}

} // namespace discovery
