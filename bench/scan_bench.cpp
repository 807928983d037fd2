// How long a scan takes, beside the reference design (bench/scan_reference.cpp)
// measured in the same run on the same network: 1, 3 and 6 empty /24s; a /24
// with 20 hosts answering on 5555, 10 of them Cast devices; a /24 with an mDNS
// TV. Also the connector's peak resident size after the 6-/24 scans, and
// scans beside 201 slow hosts or a DNS server that never answers. Runs
// inside network namespaces made here (root only); reports medians as
// "key value" lines. Also a connect by the TV's name beside a connect by
// its address, on a LAN where the TV answers mDNS at once. Not part of the
// test suite.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

#include "support/http_client.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/tarpits.h"
#include "support/temp_dir.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peakKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Figures {
    double ours = -1, reference = -1;
    long peak = -1;
};

// The connector in the namespace `pc`, with a fake adb that lists nothing;
// none when it did not say it was ready.
std::unique_ptr<Program> connectorIn(const std::string& pc, const FakeAdb& fake) {
    fake.setRules(nlohmann::json::array({rule({"devices", "-l"}, "List of devices attached\n\n"),
                                         rule({"mdns", "services"}, "")}));
    auto connector = std::make_unique<Program>(
        std::vector<std::string>{ipCommand(), "netns", "exec", pc, CONNECTOR_PATH, "-adb", FAKE_ADB_PATH, "-no-browser"},
        fake.env());
    if (!connector->waitForOutput("Gotowe:", 20)) return nullptr;
    return connector;
}

// The connector's /v2/scan, then the reference design, each kRuns times.
Figures measure(const std::string& pc) {
    Figures f;
    {
        FakeAdb fake;
        auto started = connectorIn(pc, fake);
        if (!started) return f;
        Program& connector = *started;
        std::string code = sessionCodeIn(connector.out());
        std::vector<double> times;
        for (int i = 0; i < kRuns; ++i) {
            auto t0 = Clock::now();
            HttpReply r;
            inNamespace(pc, [&] { r = apiPost(8766, "/v2/scan", code, ""); });
            if (r.status != 200) return f;
            times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        f.ours = median(times);
        f.peak = peakKiB(connector.pid());
    }
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        Program reference({ipCommand(), "netns", "exec", pc, SCAN_REFERENCE_PATH});
        if (reference.waitExit(60) != 0) return f;
        times.push_back(std::atof(reference.out().c_str()));
    }
    f.reference = median(times);
    return f;
}

// Only the namespace's own loopback answers its resolver: nothing leaves the machine.
void localResolver(TestLan& lan, const std::string& pc) {
    lan.setHosts(pc, "127.0.0.1 localhost\n");
    writeText("/etc/netns/" + pc + "/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
}

void report(const std::string& key, const Figures& f) {
    std::printf("%s_ours %.2f\n%s_reference %.2f\n", key.c_str(), f.ours, key.c_str(), f.reference);
    std::fflush(stdout);
}

// A PC with `blocks` private /24s and nothing else on them.
Figures emptyBlocks(int blocks) {
    std::vector<std::string> bridges;
    std::vector<std::pair<std::string, std::string>> links;
    for (int n = 1; n <= blocks; ++n) {
        bridges.push_back("br" + std::to_string(n));
        links.push_back({bridges.back(), "10.79." + std::to_string(n) + ".2/24"});
    }
    TestLan lan(bridges);
    std::string pc = lan.addHost("pc", links);
    localResolver(lan, pc);
    return measure(pc);
}

// 201 slow hosts on one attacker (or 201 hosts whose reverse names the PC's
// DNS server never answers): one scan (median of kRuns), the slowest of 20
// at once, and the connector's threads before the scans and after them.
struct SlowFigures {
    double one = -1, slowestOf20 = -1;
    long threadsBefore = -1, threadsAfter = -1;
};

SlowFigures slowLan(const std::string& cast, bool silentDns) {
    SlowFigures f;
    TestLan lan({"br0"});
    std::string pc = lan.addHost("pc", {{"br0", "10.83.9.1/24"}});
    Tarpits tarpits = startTarpits(lan, "br0", "10.83.9.", 2, 201, cast, silentDns ? "10.83.9.253" : "");
    if (silentDns)
        resolverAt(lan, pc, "10.83.9.253");
    else
        localResolver(lan, pc);
    FakeAdb fake;
    auto started = connectorIn(pc, fake);
    if (!started) return f;
    Program& connector = *started;
    std::string code = sessionCodeIn(connector.out());
    auto scanOnce = [&] {
        auto t0 = Clock::now();
        HttpReply r;
        inNamespace(pc, [&] { r = apiPost(8766, "/v2/scan", code, ""); });
        return r.status == 200 ? std::chrono::duration<double>(Clock::now() - t0).count() : 1e9;
    };
    // The server's own threads for 20 requests at once, before the figure.
    auto twenty = [&] {
        std::vector<double> took(20);
        std::vector<std::thread> scans;
        for (auto& t : took) scans.emplace_back([&] { t = scanOnce(); });
        for (auto& t : scans) t.join();
        return *std::max_element(took.begin(), took.end());
    };
    twenty();
    std::this_thread::sleep_for(std::chrono::seconds(silentDns ? 12 : 1));  // hung lookups end
    f.threadsBefore = threadsOf(connector.pid());
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) times.push_back(scanOnce());
    f.one = median(times);
    f.slowestOf20 = twenty();
    // Back to what it held before, within 30 s (a lookup may hang that long in the resolver).
    for (int i = 0; i < 300; ++i) {
        f.threadsAfter = threadsOf(connector.pid());
        if (f.threadsAfter <= f.threadsBefore) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return f;
}

void reportSlow(const std::string& key, const SlowFigures& f) {
    std::printf("%s_one %.2f\n%s_twenty %.2f\n%s_threads_before %ld\n%s_threads_after %ld\n", key.c_str(), f.one,
                key.c_str(), f.slowestOf20, key.c_str(), f.threadsBefore, key.c_str(), f.threadsAfter);
    std::fflush(stdout);
}

// Connects by name and by address in turns, kByName of each, against a TV
// that announces its connect service; the fake adb answers the connect at
// once, so the difference is the look-up. Medians in seconds; -1 on a failure.
struct ByName {
    double name = -1, addr = -1;
};

ByName connectByName() {
    constexpr int kByName = 10;
    ByName f;
    TestLan lan({"br0"});
    std::string pc = lan.addHost("pc", {{"br0", "10.85.7.2/24"}});
    localResolver(lan, pc);
    std::string tv = lan.addHost("tv", {{"br0", "10.85.7.30/24"}});
    const std::string name = "adb-tv30-AbCdEf", addr = "10.85.7.30:41234";
    Program responder({ipCommand(), "netns", "exec", tv, "/usr/bin/python3", MDNS_RESPONDER_PATH, "--ip", "10.85.7.30",
                       "--connect", name + ":41234"});
    if (!responder.waitForOutput("ready", 20)) return f;
    FakeAdb fake;
    fake.setRules(nlohmann::json::array({rule({"connect", addr}, "connected to " + addr + "\n"),
                                         rule({"devices", "-l"}, "List of devices attached\n" + addr + "\tdevice\n\n"),
                                         rule({"mdns", "services"}, "")}));
    auto connector = std::make_unique<Program>(
        std::vector<std::string>{ipCommand(), "netns", "exec", pc, CONNECTOR_PATH, "-adb", FAKE_ADB_PATH, "-no-browser"},
        fake.env());
    if (!connector->waitForOutput("Gotowe:", 20)) return f;
    std::string code = sessionCodeIn(connector->out());
    std::vector<double> byName, byAddr;
    for (int i = 0; i < 2 * kByName; ++i) {
        // The side that goes first changes with each pair.
        bool named = (i % 2 == 0) == (i / 2 % 2 == 0);
        nlohmann::json body = named ? nlohmann::json{{"name", name}} : nlohmann::json{{"addr", addr}};
        auto t0 = Clock::now();
        HttpReply r;
        inNamespace(pc, [&] { r = apiPost(8766, "/v2/connect", code, body.dump()); });
        double took = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r.status != 200 || r.body.find("\"state\":\"device\"") == std::string::npos) {
            std::fprintf(stderr, "connect by %s: %d %s\n", named ? "name" : "address", r.status, r.body.c_str());
            return f;
        }
        (named ? byName : byAddr).push_back(took);
    }
    f.name = median(byName);
    f.addr = median(byAddr);
    return f;
}

void reportByName() {
    ByName f = connectByName();
    std::printf("by_name_ms %.2f\nby_addr_ms %.2f\nby_name_added_ms %.2f\n", f.name * 1e3, f.addr * 1e3,
                f.name < 0 || f.addr < 0 ? -1 : (f.name - f.addr) * 1e3);
    std::fflush(stdout);
}

} // namespace

// `scan_bench by-name` measures the connect by name alone.
int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "scan_bench makes network namespaces: run it as root\n");
        return 2;
    }
    if (argc > 1 && std::string(argv[1]) == "by-name") {
        reportByName();
        return 0;
    }
    for (int blocks : {1, 3, 6}) {
        Figures f = emptyBlocks(blocks);
        report("empty_" + std::to_string(blocks), f);
        if (blocks == 6) std::printf("peak_6_kib %ld\n", f.peak);
    }
    {
        TempDir files;
        TestLan lan({"br0"});
        std::string pc = lan.addHost("pc", {{"br0", "10.78.9.2/24"}});
        localResolver(lan, pc);
        std::vector<std::unique_ptr<Program>> tvs;
        for (int i = 0; i < 20; ++i) {
            std::string ip = "10.78.9." + std::to_string(10 + i);
            std::string ns = lan.addHost("tv" + std::to_string(i), {{"br0", ip + "/24"}});
            std::vector<std::string> argv{ipCommand(), "netns", "exec", ns, FAKE_TV_PATH, "--ip", ip};
            if (i % 2 == 0) {
                std::string body = files.str("tv" + std::to_string(i) + ".json");
                writeText(body, R"({"name":"TV )" + std::to_string(i) + R"(","device_info":{"manufacturer":"Acme","model_name":"Box"}})");
                argv.insert(argv.end(), {"--cast-status", "200", "--cast-body", body});
            }
            tvs.push_back(std::make_unique<Program>(argv));
            tvs.back()->waitForOutput("ready", 10);
        }
        report("hosts_20", measure(pc));
    }
    {
        // One TV that answers mDNS (python3-zeroconf) with its adb and Cast services.
        TestLan lan({"br0"});
        std::string pc = lan.addHost("pc", {{"br0", "10.78.10.2/24"}});
        localResolver(lan, pc);
        std::string ns = lan.addHost("tv", {{"br0", "10.78.10.30/24"}});
        Program tv({ipCommand(), "netns", "exec", ns, FAKE_TV_PATH, "--ip", "10.78.10.30"});
        tv.waitForOutput("ready", 10);
        Program responder({ipCommand(), "netns", "exec", ns, "/usr/bin/python3", MDNS_RESPONDER_PATH, "--ip", "10.78.10.30",
                           "--connect", "adb-tv:41234", "--pairing", "adb-tv:37001", "--cast", "Cast-1:8009:Salon"});
        responder.waitForOutput("ready", 20);
        report("mdns_tv", measure(pc));
    }
    reportByName();
    reportSlow("tarpit_trickle", slowLan("trickle", false));
    reportSlow("tarpit_silent", slowLan("silent", false));
    reportSlow("silent_dns", slowLan("closed", true));
    return 0;
}
