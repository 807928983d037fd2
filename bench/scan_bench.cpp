// How long a scan takes: one empty /24, and one /24 with 20 listeners on
// 5555. Runs inside network namespaces made here (root only); reports the
// median of a few scans. Not part of the test suite.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "support/http_client.h"
#include "support/netns.h"
#include "support/process.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

double medianScan(const std::string& pc, int runs) {
    FakeAdb fake;
    fake.setRules(nlohmann::json::array({rule({"devices", "-l"}, "List of devices attached\n\n"),
                                         rule({"mdns", "services"}, "")}));
    Program connector({ipCommand(), "netns", "exec", pc, CONNECTOR_PATH, "-adb", FAKE_ADB_PATH, "-no-browser"},
                      fake.env());
    if (!connector.waitForOutput("Gotowe:", 20)) return -1;
    std::string code = sessionCodeIn(connector.out());
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        HttpReply r;
        inNamespace(pc, [&] { r = apiPost(8766, "/v2/scan", code, ""); });
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (r.status != 200) return -1;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "scan_bench makes network namespaces: run it as root\n");
        return 2;
    }
    const int runs = 5;
    {
        TestLan lan({"br0"});
        std::string pc = lan.addHost("pc", {{"br0", "10.78.8.2/24"}});
        lan.setHosts(pc, "127.0.0.1 localhost\n");
        std::printf("empty /24:          %.2f s (median of %d scans)\n", medianScan(pc, runs), runs);
    }
    {
        TestLan lan({"br0"});
        std::string pc = lan.addHost("pc", {{"br0", "10.78.9.2/24"}});
        lan.setHosts(pc, "127.0.0.1 localhost\n");
        std::vector<std::unique_ptr<Program>> tvs;
        for (int i = 0; i < 20; ++i) {
            std::string ip = "10.78.9." + std::to_string(10 + i);
            std::string ns = lan.addHost("tv" + std::to_string(i), {{"br0", ip + "/24"}});
            tvs.push_back(std::make_unique<Program>(
                std::vector<std::string>{ipCommand(), "netns", "exec", ns, FAKE_TV_PATH, "--ip", ip}));
            tvs.back()->waitForOutput("ready", 10);
        }
        std::printf("/24 with 20 hosts:  %.2f s (median of %d scans)\n", medianScan(pc, runs), runs);
    }
    {
        // One TV that answers mDNS (python3-zeroconf) with its adb and Cast services.
        TestLan lan({"br0"});
        std::string pc = lan.addHost("pc", {{"br0", "10.78.10.2/24"}});
        lan.setHosts(pc, "127.0.0.1 localhost\n");
        std::string ns = lan.addHost("tv", {{"br0", "10.78.10.30/24"}});
        Program tv({ipCommand(), "netns", "exec", ns, FAKE_TV_PATH, "--ip", "10.78.10.30"});
        tv.waitForOutput("ready", 10);
        Program responder({ipCommand(), "netns", "exec", ns, "/usr/bin/python3", MDNS_RESPONDER_PATH, "--ip", "10.78.10.30",
                           "--connect", "adb-tv:41234", "--pairing", "adb-tv:37001", "--cast", "Cast-1:8009:Salon"});
        responder.waitForOutput("ready", 20);
        std::printf("/24 with an mDNS TV: %.2f s (median of %d scans)\n", medianScan(pc, runs), runs);
    }
    return 0;
}
