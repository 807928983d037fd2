/*
 * Drives whole scans with fakes in place of adb, the subnet list, the port probe, the name lookups
 * and, in most tests, the mDNS query. The fakes feed in overlapping findings, and the tests
 * compare the encoded JSON reply, which shows how records for one address merge, which source wins
 * the name and how the list is sorted. What the fakes record on the way shows which addresses were
 * contacted and how often. A separate table covers splitting a host from its port.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "discovery/scan.h"
#include "discovery/subnets.h"
#include "support/capture_stdout.h"

using namespace discovery;

namespace {

TEST(SplitHost, GoRules) {
    // An IPv6 host needs brackets, since in "fe80::1:5555" the colon before the port cannot be
    // told from the others. The brackets are dropped and the zone is kept. ":5555" has a host that
    // is present but empty, which differs from no host at all.
    struct Case { std::string in; std::optional<std::string> host; } cases[] = {
        {"192.168.1.50:5555", "192.168.1.50"},
        {"[fe80::1%wlan0]:5555", "fe80::1%wlan0"},
        {"adb-x._adb-tls-connect._tcp", std::nullopt},
        {"fe80::1:5555", std::nullopt},
        {"[fe80::1]", std::nullopt},
        {"[fe80::1", std::nullopt},
        {"a]:5", std::nullopt},
        {"[a]x:5", std::nullopt},
        {":5555", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(splitHost(c.in), c.host) << c.in;
}

// One scan with every outside call faked.
TEST(Scan, MergesNamesAndSorts) {
    // Guards both sets below; the probe and Cast fakes take it before they record an address, so
    // they may run on several threads. Multisets keep repeats, which lets the counts below reveal
    // an address asked twice.
    std::mutex m;
    std::multiset<std::string> probed, casted;
    ScanDeps deps;
    deps.adb = [](core::Seconds limit, const std::vector<std::string>& args) -> adb::RunResult {
        if (args == std::vector<std::string>{"devices", "-l"})
            return {"List of devices attached\n"
                    "192.168.1.50:5555 device product:x model:TV_Box_4K\n"
                    "192.168.1.60:5555 offline\n"
                    "adb-99-x._adb-tls-connect._tcp device\n"
                    "USB123 device model:Phone\n", {}};
        // Every adb command other than the device listing has to come with a limit of 8 seconds.
        EXPECT_EQ(limit.count(), 8);
        // Output and error come back together: the lines read before the timeout must still be
        // used. The first line is a bare address without service columns and adds no record.
        return {"192.168.1.60\n" "adb-60\t_adb-tls-connect._tcp.\t192.168.1.60:5555\n"
                "adb-70\t_adb-tls-pairing._tcp.\t192.168.1.70:37000\n", core::makeError("timeout after 8s")};
    };
    // The first two addresses share a /24 network, so three addresses make two subnets.
    deps.subnets = [] {
        return std::vector<IPv4>{{192, 168, 1, 23}, {192, 168, 1, 40}, {10, 4, 7, 9}};
    };
    deps.probe = probeEach([&](const std::string& ip) {
        std::lock_guard<std::mutex> l(m);
        probed.insert(ip);
        return ip == "192.168.1.50" || ip == "192.168.1.100" || ip == "10.4.7.200" || ip == "192.168.1.2";
    });
    deps.names = probesFrom(
        [&](const std::string& ip) -> std::string {
            std::lock_guard<std::mutex> l(m);
            casted.insert(ip);
            return ip == "192.168.1.100" ? "Kitchen – Acme Box" : "";
        },
        [](const std::string& ip) -> std::string { return ip == "10.4.7.200" ? "tv.lan" : ""; });

    testing_support::CaptureStdout console;
    std::string reply = core::encodeJson(scan(deps).value());
    std::string printed = console.text();
    EXPECT_EQ(reply,
              R"({"devices":[)"
              R"({"addr":"10.4.7.200:5555","ip":"10.4.7.200","name":"tv.lan","source":"port"},)"
              R"({"addr":"192.168.1.100:5555","ip":"192.168.1.100","name":"Kitchen – Acme Box","source":"port"},)"
              R"({"addr":"192.168.1.2:5555","ip":"192.168.1.2","name":"","source":"port"},)"
              R"({"addr":"192.168.1.50:5555","ip":"192.168.1.50","name":"TV Box 4K","source":"connected","state":"device"},)"
              R"({"addr":"192.168.1.60:5555","ip":"192.168.1.60","name":"adb-60","source":"connected","state":"offline"},)"
              R"({"addr":"192.168.1.70:37000","ip":"192.168.1.70","name":"adb-70","source":"pairing"},)"
              R"({"addr":"adb-99-x._adb-tls-connect._tcp","ip":"adb-99-x._adb-tls-connect._tcp","name":"","source":"connected","state":"device"}],)"
              R"("subnets":2})");
    // Each /24 has 254 host addresses, .1 to .254, so two give 508, and without the three own
    // addresses 505 remain. A shared subnet scanned twice would raise the count.
    EXPECT_EQ(probed.size(), 2u * 254 - 3) << "every target once, the own addresses never";
    EXPECT_EQ(probed.count("192.168.1.23") + probed.count("192.168.1.40") + probed.count("10.4.7.9"), 0u);
    EXPECT_EQ(probed.count("192.168.1.0") + probed.count("192.168.1.255"), 0u);
    // Probe names for the accepted addresses, then the naming pass for the
    // hosts still unnamed that no probe has asked yet: each host once.
    EXPECT_EQ(casted.count("192.168.1.2"), 1u) << "probed beside the port probe: not again in the naming pass";
    EXPECT_EQ(casted.count("192.168.1.60"), 0u) << "named by mDNS";
    EXPECT_EQ(casted.count("adb-99-x._adb-tls-connect._tcp"), 0u) << "a service name is no address to probe";
    EXPECT_EQ(casted.count("192.168.1.70"), 0u) << "pairing records are never named";
    EXPECT_EQ(casted.count("192.168.1.50"), 1u) << "the probe names, the connected record keeps its model";
    // The match begins at the closing bracket, so the text in front of it is not compared.
    EXPECT_NE(printed.find("] Szukam urządzeń z ADB w sieci lokalnej… / Scanning the local network…\n"), std::string::npos);
    EXPECT_TRUE(printed.ends_with("] Znaleziono: 7\n")) << printed;
}

// Serials and mDNS answers are outside text: only a private dotted IPv4
// address with a port gets a name probe. Anything else, a serial that hides a
// loopback service of the PC above all, gets none and keeps its empty name.
TEST(Scan, NamingPassProbesOnlyPrivateAddressesWithAPort) {
    std::mutex m;
    std::vector<std::string> asked;
    ScanDeps deps;
    deps.adb = [](core::Seconds, const std::vector<std::string>& args) -> adb::RunResult {
        // The mDNS listing is empty here, which leaves the device lines and the faked query below
        // as the sources of records.
        if (args[0] != "devices") return {"", {}};
        return {"List of devices attached\n"
                "a@127.0.0.1:5037/private?:y device\n"
                "127.0.0.1:5555 device\n"
                "8.8.8.8:5555 offline\n"
                "adb-XYZ._adb-tls-connect._tcp device\n"
                "192.168.001.20:5555 device\n"
                "[::1]:5555 device\n"
                "192.168.1.20:5555x device\n"
                "192.168.1.20:5555 device\n", {}};
    };
    deps.subnets = [] { return std::vector<IPv4>{{192, 168, 1, 23}}; };
    // No port is open, so no name is asked for beside the port probe and each entry in the list
    // below comes from the naming pass.
    deps.probe = probeEach([](const std::string&) { return false; });
    auto ask = [&](const std::string& host) {
        std::lock_guard<std::mutex> l(m);
        asked.push_back(host);
        return std::string();
    };
    // Both lookups record into one list, so a single entry also means that the address was asked
    // through one of them, once.
    deps.names = probesFrom(ask, ask);
    deps.mdnsQuery = [](const std::vector<IPv4>&) {
        MdnsFindings f;
        f.services = {{"127.0.0.1:8008", "127.0.0.1", "", "mdns", ""}};  // an answer pointing at the PC itself
        return f;
    };
    testing_support::CaptureStdout console;
    auto reply = scan(deps).value();
    EXPECT_EQ(asked, (std::vector<std::string>{"192.168.1.20"}));
    // Eight adb lines and one mDNS service: a refused address loses its name probe, not its
    // record.
    EXPECT_EQ(reply["devices"].size(), 9u);
    for (const auto& d : reply["devices"]) EXPECT_EQ(d["name"], "") << d["addr"];
}

TEST(Scan, NothingAnywhere) {
    ScanDeps deps;
    // Both adb commands fail, yet the scan must still return a value, with an empty list.
    deps.adb = [](core::Seconds, const std::vector<std::string>&) { return adb::RunResult{"", core::makeError("x")}; };
    deps.subnets = [] { return std::vector<IPv4>{}; };
    // This probe accepts any address and the lookups name any host, so a single address tried by
    // mistake would appear in the reply.
    deps.probe = probeEach([](const std::string&) { return true; });
    deps.names = probesFrom([](const std::string&) { return std::string("n"); },
                            [](const std::string&) { return std::string("n"); });
    bool asked = false;
    deps.mdnsQuery = [&](const std::vector<IPv4>&) { asked = true; return MdnsFindings{}; };
    testing_support::CaptureStdout console;
    EXPECT_EQ(core::encodeJson(scan(deps).value()), R"({"devices":[],"subnets":0})");
    EXPECT_FALSE(asked) << "no private address: no query is sent";
}

// Our own mDNS query beside adb's listing: services merge like adb's lines,
// and a Cast name only fills what the other steps left empty.
TEST(Scan, OwnMdnsQueryMergesAndCastNamesFillOnlyEmptyNames) {
    ScanDeps deps;
    deps.adb = [](core::Seconds, const std::vector<std::string>& args) -> adb::RunResult {
        if (args[0] == "devices") return {"List of devices attached\n192.168.1.50:5555 device model:Box\n", {}};
        return {"adb-60\t_adb-tls-connect._tcp.\t192.168.1.60:41000\n", {}};
    };
    deps.subnets = [] { return std::vector<IPv4>{{192, 168, 1, 23}}; };
    deps.probe = probeEach([](const std::string& ip) { return ip == "192.168.1.50" || ip == "192.168.1.70" || ip == "192.168.1.80"; });
    // The three hosts with a Cast name from mDNS cover the order of preference: .50 keeps its adb
    // model, .80 keeps the name found over HTTP, and .70, still unnamed, takes "Cast fn 70".
    deps.names = probesFrom(
        [](const std::string& ip) { return ip == "192.168.1.80" ? std::string("Cast HTTP name") : std::string(); },
        [](const std::string&) { return std::string(); });
    std::vector<IPv4> askedFrom;
    deps.mdnsQuery = [&](const std::vector<IPv4>& own) {
        askedFrom = own;
        MdnsFindings f;
        f.services = {{"192.168.1.60:41000", "192.168.1.60", "adb-60", "mdns", ""},     // adb saw it too
                      {"192.168.1.61:37000", "192.168.1.61", "adb-61", "pairing", ""}};
        f.castNames = {{"192.168.1.50", "Cast fn 50"}, {"192.168.1.70", "Cast fn 70"}, {"192.168.1.80", "Cast fn 80"}};
        return f;
    };
    testing_support::CaptureStdout console;
    EXPECT_EQ(core::encodeJson(scan(deps).value()),
              R"({"devices":[)"
              R"({"addr":"192.168.1.50:5555","ip":"192.168.1.50","name":"Box","source":"connected","state":"device"},)"
              R"({"addr":"192.168.1.60:41000","ip":"192.168.1.60","name":"adb-60","source":"mdns"},)"
              R"({"addr":"192.168.1.61:37000","ip":"192.168.1.61","name":"adb-61","source":"pairing"},)"
              R"({"addr":"192.168.1.70:5555","ip":"192.168.1.70","name":"Cast fn 70","source":"port"},)"
              R"({"addr":"192.168.1.80:5555","ip":"192.168.1.80","name":"Cast HTTP name","source":"port"}],)"
              R"("subnets":1})");
    // The query receives the PC's own addresses as the subnet step gave them.
    EXPECT_EQ(askedFrom, (std::vector<IPv4>{{192, 168, 1, 23}}));
}

} // namespace
