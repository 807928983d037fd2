#include "discovery/mdns_answers.h"

#include <set>

#include "discovery/subnets.h"

namespace discovery {

namespace {

const dns::Name& castType() { return mdnsServiceTypes()[3]; }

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
        if (s.size() > 3 && (s[0] | 0x20) == 'f' && (s[1] | 0x20) == 'n' && s[2] == '=') return s.substr(3);
    return "";
}

} // namespace

const std::vector<dns::Name>& mdnsServiceTypes() {
    static const std::vector<dns::Name> types{
        dns::nameOf("_adb-tls-connect._tcp.local"),
        dns::nameOf("_adb-tls-pairing._tcp.local"),
        dns::nameOf("_adb._tcp.local"),
        dns::nameOf("_googlecast._tcp.local"),
    };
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
        const dns::Name* type = nullptr;
        for (const auto& t : mdnsServiceTypes())
            if (srv->name.size() == t.size() + 1 && dns::endsWith(srv->name, t)) type = &t;
        if (!type) continue;
        const dns::Record* host = firstNamed(hosts, srv->target);
        if (!host) continue;
        std::string ip = dotted(host->a);
        if (type == &castType()) {
            const dns::Record* txt = firstNamed(txts, srv->name);
            std::string fn = txt ? fnOf(*txt) : "";
            if (!fn.empty()) f.castNames.emplace(ip, fn);
            continue;
        }
        std::string addr = ip + ":" + std::to_string(srv->port);
        const std::string& instance = srv->name.front();
        // One entry per service, also when it came in several answers.
        if (!seen.insert(addr + " " + instance).second) continue;
        bool pairing = type == &mdnsServiceTypes()[1];
        f.services.push_back({addr, ip, instance, pairing ? "pairing" : "mdns", ""});
    }
    return f;
}

} // namespace discovery
