#include "discovery/scan.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/text.h"
#include "core/thread_start.h"
#include "devices/device_list.h"
#include "devices/hint.h"
#include "discovery/mdns_parser.h"
#include "discovery/mdns_query.h"
#include "discovery/name_probes.h"
#include "discovery/name_limit.h"
#include "discovery/port_probe.h"
#include "discovery/probe_address.h"
#include "discovery/shared_listen.h"
#include "discovery/subnets.h"

namespace discovery {

namespace {

// The least time left for the Cast probes of the naming pass.
constexpr std::chrono::milliseconds kLateNameProbeLimit{500};

} // namespace

std::optional<std::string> splitHost(const std::string& hp) {
    size_t i = hp.rfind(':');
    if (i == std::string::npos) return std::nullopt;
    std::string host;
    size_t j = 0, k = 0;
    if (!hp.empty() && hp[0] == '[') {
        size_t end = hp.find(']');
        if (end == std::string::npos) return std::nullopt;
        if (end + 1 == hp.size()) return std::nullopt;  // missing port
        if (end + 1 != i) return std::nullopt;          // too many colons, or missing port
        host = hp.substr(1, end - 1);
        j = 1;
        k = end + 1;
    } else {
        host = hp.substr(0, i);
        if (host.find(':') != std::string::npos) return std::nullopt;
    }
    if (hp.find('[', j) != std::string::npos) return std::nullopt;
    if (hp.find(']', k) != std::string::npos) return std::nullopt;
    return host;
}

ScanDeps realScanDeps(adb::AdbRunner adb) {
    // One listen for the scans under way together, for as long as the route lives.
    auto listen = std::make_shared<SharedListen>([](const std::vector<IPv4>& own) { return queryMdns(own); });
    return {std::move(adb), localSubnets, probePorts, startNameProbes,
            [listen](const std::vector<IPv4>& own) { return (*listen)(own); }};
}

decltype(ScanDeps::probe) probeEach(std::function<bool(const std::string& ip)> accepts) {
    return [accepts](const std::vector<std::string>& ips, const std::function<void(const std::string&)>& open) {
        for (const auto& ip : ips)
            if (accepts(ip)) open(ip);
    };
}

namespace {

// Devices adb is connected to over the network come first, before any task starts.
void seedConnected(const ScanDeps& deps, Results& results) {
    auto list = devices::listDevices(deps.adb);
    if (!list) return;
    for (const auto& d : *list) {
        if (!d.Wifi) continue;
        auto model = d.Info.find("model");
        std::string name = model == d.Info.end() ? "" : model->second;
        std::replace(name.begin(), name.end(), '_', ' ');
        addFound(results, {d.Serial, splitHost(d.Serial).value_or(d.Serial), name, "connected", d.State});
    }
}

void readMdns(const ScanDeps& deps, Results& results) {
    auto run = deps.adb(core::Seconds(8), {"mdns", "services"});
    for (auto& f : parseMdns(run.out)) addFound(results, std::move(f));
}

// Every address of each private /24 once, and the PC's own addresses, which
// are never probed.
struct Targets {
    std::vector<std::string> ips;
    std::set<std::string> own;
    std::set<std::string> prefixes;
};

Targets probeTargets(const std::vector<IPv4>& subnets) {
    Targets t;
    for (const auto& a : subnets) {
        t.own.insert(dotted(a));
        std::string prefix = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + ".";
        if (t.prefixes.insert(prefix).second)
            for (int i = 1; i <= 254; ++i) t.ips.push_back(prefix + std::to_string(i));
    }
    return t;
}

// Joins every task, also on the way out after a failure to start one.
struct Tasks {
    std::vector<std::thread> threads;
    ~Tasks() {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    // False when the system has no thread to give.
    template <class F>
    bool start(F&& f) {
        return core::startThread(threads, std::forward<F>(f));
    }
};

// Every target but the PC's own addresses, at once; each host that accepts
// is stored at once, and its name probes start beside the probe. `probed`
// holds every host whose names are asked, so that none is asked twice.
void probeAll(const ScanDeps& deps, const Targets& targets, Results& results, NameProbes& names,
              std::set<std::string>& probed) {
    std::vector<std::string> ips;
    for (const auto& ip : targets.ips)
        if (!targets.own.count(ip)) ips.push_back(ip);
    deps.probe(ips, [&](const std::string& ip) {
        addFound(results, {ip + ":5555", ip, "", "port", ""});
        if (probed.insert(ip).second) names.castAndReverse(ip);
    });
}

// A record still without a name gets a Cast try of its host (pairing
// services keep theirs empty) unless its host was probed already; then, by
// the deadline, what the probes found (the reverse name only for the
// address's port 5555, where the probe found it), else the name its Cast
// device announced over mDNS. The list is sorted by address, byte for byte.
// A probe asks only a private IPv4 address that the record's address gives
// cleanly: a serial or an mDNS answer is outside text, and its host part
// could point the probe at the PC's own loopback services or anywhere else.
std::vector<found> nameAndSort(Results& results, NameProbes& names, std::set<std::string>& probed,
                               const std::map<std::string, std::string>& castNames, Deadline deadline) {
    // No task is left: the records are touched without the lock.
    for (auto& [addr, rec] : results.byAddr)
        if (rec->Name.empty() && rec->Source != "pairing")
            if (auto ip = nameProbeAddress(rec->Addr))
                if (probed.insert(*ip).second) names.castOnly(*ip);
    const std::map<std::string, ProbedName> probedNames = names.finish(deadline);
    std::vector<found> list;
    for (auto& [addr, rec] : results.byAddr) {
        if (rec->Name.empty() && rec->Source != "pairing")
            if (auto ip = nameProbeAddress(rec->Addr))
                if (auto p = probedNames.find(*ip); p != probedNames.end())
                    rec->Name = !p->second.cast.empty() || addr != *ip + ":5555" ? p->second.cast : p->second.reverse;
        if (rec->Name.empty())
            if (auto fn = castNames.find(rec->IP); fn != castNames.end()) rec->Name = fn->second;
        list.push_back(*rec);
    }
    std::sort(list.begin(), list.end(), listedBefore);
    return list;
}

} // namespace

core::Result<core::Json> scan(const ScanDeps& deps) {
    core::say("Szukam urządzeń z ADB w sieci lokalnej… / Scanning the local network…");
    Results results;
    seedConnected(deps, results);

    // Written by the mDNS query task alone, read after the join; it outlives the tasks.
    std::map<std::string, std::string> castNames;
    Tasks tasks;
    const auto noThreads = [] { return core::fail("scan could not start its workers; try again"); };
    if (!tasks.start([&] { readMdns(deps, results); })) return noThreads();
    const std::vector<IPv4> subnets = deps.subnets();
    Targets targets = probeTargets(subnets);
    // Our own query, beside adb's listing: its services merge like adb's
    // lines; the Cast names wait for the naming pass.
    if (deps.mdnsQuery && !subnets.empty()) {
        bool started = tasks.start([&, subnets] {
            MdnsFindings found = deps.mdnsQuery(subnets);
            for (auto& f : found.services) addFound(results, std::move(f));
            castNames = std::move(found.castNames);
        });
        if (!started) return noThreads();
    }
    std::unique_ptr<NameProbes> names = deps.names();
    std::set<std::string> probed;
    probeAll(deps, targets, results, *names, probed);
    const auto probeEnded = std::chrono::steady_clock::now();
    for (auto& t : tasks.threads) t.join();

    // One deadline for every name probe of the scan, those under way since
    // the probe included: 1.5 s after the probe, whatever the hosts and the
    // resolver do, and a little time for hosts that only adb's lists or the
    // mDNS query brought when those end later.
    const Deadline deadline =
        std::max(probeEnded + kNameProbeLimit, std::chrono::steady_clock::now() + kLateNameProbeLimit);
    std::vector<found> list = nameAndSort(results, *names, probed, castNames, deadline);
    core::say("Znaleziono: %d", {list.size()});

    core::Json devicesJson = core::Json::array();
    for (const auto& f : list) devicesJson.push_back(toJson(f));
    return core::Json{{"devices", devicesJson}, {"subnets", targets.prefixes.size()}};
}

core::apiFunc handleScan(adb::AdbRunner adb) {
    auto deps = std::make_shared<const ScanDeps>(realScanDeps(std::move(adb)));
    return [deps](const core::Request&, const core::Body&) {
        auto found = scan(*deps);
        if (!found)
            return core::Reply{503, core::Json{{"error", found.error().message},
                                               {"hint", std::string(devices::kHintOther)}}};
        return core::Reply{200, std::move(*found)};
    };
}

} // namespace discovery
