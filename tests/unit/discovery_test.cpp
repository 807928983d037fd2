#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "discovery/names.h"
#include "discovery/scan.h"
#include "discovery/subnets.h"
#include "support/files.h"
#include "support/http_server.h"

using namespace discovery;

namespace {

sys::InterfaceAddress v4(unsigned char a, unsigned char b, unsigned char c, unsigned char d, bool mask = true) {
    return {{a, b, c, d}, mask};
}

TEST(LocalSubnets, InterfaceRules) {
    sys::InterfaceAddress mapped{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 7}, true};
    sys::InterfaceAddress halfMapped{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0x00, 10, 0, 0, 8}, true};
    sys::InterfaceAddress ipv6{{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true};
    std::vector<sys::Interface> list{
        {"lo", true, true, {v4(127, 0, 0, 1)}},
        {"wlan0", true, false, {v4(192, 168, 1, 23), v4(169, 254, 10, 1), ipv6, v4(100, 64, 0, 1), v4(8, 8, 8, 8)}},
        {"eth0", false, false, {v4(10, 1, 1, 1)}},
        {"vEthernet (WSL)", true, false, {v4(172, 20, 0, 1)}},
        {"VMware Network Adapter VMnet8", true, false, {v4(192, 168, 50, 1)}},
        {"VirtualBox Host-Only", true, false, {v4(192, 168, 56, 1)}},
        {"DOCKER0", true, false, {v4(172, 17, 0, 1)}},
        {"eth1", true, false, {v4(172, 16, 0, 1), v4(172, 31, 255, 1), v4(172, 15, 0, 1), v4(172, 32, 0, 1),
                                v4(10, 4, 7, 9), v4(192, 168, 9, 9, false)}},
        {"eth2", true, false, {mapped, halfMapped, v4(192, 168, 1, 23)}},
    };
    std::vector<std::string> got;
    for (const auto& a : privateAddresses(list)) got.push_back(dotted(a));
    EXPECT_EQ(got, (std::vector<std::string>{"192.168.1.23", "172.16.0.1", "172.31.255.1", "10.4.7.9", "10.0.0.7",
                                             "192.168.1.23"}));
}

TEST(CastName, NamingRules) {
    struct Case { std::string name, maker, model, want; } cases[] = {
        {"Living Room", "Acme", "Box 4K", "Living Room – Acme Box 4K"},
        {"Acme Box 4K", "Acme", "Box 4K", "Acme Box 4K"},
        {"acme box 4k", "Acme", "Box 4K", "acme box 4k – Acme Box 4K"},
        {"", "", "Box", "Box"},
        {"TV", "", "", "TV"},
        {"", "", "", ""},
        {" TV ", "Acme", "", " TV  – Acme"},
    };
    for (const auto& c : cases) EXPECT_EQ(castDisplayName(c.name, c.maker, c.model), c.want) << c.name;
}

TEST(CastName, ReplyBodies) {
    struct Case { std::string body, want; const char* why; } cases[] = {
        {R"({"device_info":{"manufacturer":"Google Inc.","model_name":"Google Home"},"name":"Bedroom Speaker"})",
         "Bedroom Speaker – Google Inc. Google Home", "full reply"},
        {R"({"name":"SHIELD"})", "SHIELD", "newer firmware: name only"},
        {R"({"name":"TV","extra":[1,2]} trailing)", "TV", "other members and later bytes ignored"},
        {R"({"name":5})", "", "name of the wrong type"},
        {R"({"name":"TV","device_info":"x"})", "", "device_info of the wrong type"},
        {R"({"name":"TV","device_info":{"model_name":7}})", "", "model of the wrong type"},
        {R"({"name":null,"device_info":{"model_name":"Box"}})", "Box", "null reads as empty"},
        {"null", "", "top-level null"},
        {"[\"TV\"]", "", "not an object"},
        {"<html>", "", "not JSON"},
        {"{\"name\":\"" + std::string(70000, 'x') + "\"}", "", "value does not end within 64 KiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(castNameFromBody(c.body), c.want) << c.why;
}

TEST(CastName, OverHttpAnyStatusCounts) {
    // A loopback address of its own, so port 8008 is free for this test.
    testing_support::HttpServer server({404, R"({"name":"Kitchen TV"})"}, "127.0.0.77", 8008);
    EXPECT_EQ(castName("127.0.0.77"), "Kitchen TV");
}

TEST(CastName, NothingListeningGivesEmpty) {
    EXPECT_EQ(castName("127.0.0.78"), "");
}

TEST(HostName, ReverseLookupThroughTheResolver) {
    EXPECT_EQ(hostName("127.0.0.1"), "localhost");
    EXPECT_EQ(hostName("not an address"), "");
    EXPECT_EQ(withoutTrailingDot("tv.lan."), "tv.lan");
    EXPECT_EQ(withoutTrailingDot("tv.lan.."), "tv.lan.");
    EXPECT_EQ(withoutTrailingDot("tv"), "tv");
}

TEST(SplitHost, GoRules) {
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

TEST(Mdns, LinePattern) {
    std::string out =
        "List of discovered mdns services\n"
        "adb-1234-abcd\t_adb-tls-pairing._tcp.\t192.168.1.50:37123\n"
        "adb-1234-abcd\t_adb-tls-connect._tcp\t192.168.1.50:41000\n"
        "tv\t_adb._tcp.\t192.168.1.60:5555 trailing words\n"
        "v6\t_adb-tls-connect._tcp.\t[fe80::1]:5555\n"
        "other\t_googlecast._tcp.\t192.168.1.70:8009\n"
        "nodot\t_adb._tcpx\t192.168.1.80:5555\n"
        "vt\v_adb._tcp\t192.168.1.90:5555\n"
        "\n";
    auto list = parseMdns(out);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Addr, "192.168.1.50:37123");
    EXPECT_EQ(list[0].IP, "192.168.1.50");
    EXPECT_EQ(list[0].Name, "adb-1234-abcd");
    EXPECT_EQ(list[0].Source, "pairing");
    EXPECT_EQ(list[1].Addr, "192.168.1.50:41000");
    EXPECT_EQ(list[1].Source, "mdns");
    EXPECT_EQ(list[2].Addr, "192.168.1.60:5555");
    EXPECT_EQ(list[2].Name, "tv");
}

TEST(AddFound, FirstRecordOwnsItsAddressLaterOnesFillAnEmptyName) {
    Results r;
    addFound(r, {"192.168.1.50:5555", "192.168.1.50", "", "connected", "device"});
    addFound(r, {"192.168.1.50:5555", "x", "TV", "port", ""});
    addFound(r, {"192.168.1.50:5555", "y", "Other", "mdns", ""});
    addFound(r, {"192.168.1.60:5555", "192.168.1.60", "", "port", ""});
    auto& a = *r.byAddr["192.168.1.50:5555"];
    EXPECT_EQ(a.IP, "192.168.1.50");
    EXPECT_EQ(a.Name, "TV");
    EXPECT_EQ(a.Source, "connected");
    EXPECT_EQ(a.State, "device");
    EXPECT_EQ(core::encodeJson(toJson(*r.byAddr["192.168.1.60:5555"])),
              R"({"addr":"192.168.1.60:5555","ip":"192.168.1.60","name":"","source":"port"})");
}

// One scan with every outside call faked.
TEST(Scan, MergesNamesAndSorts) {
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
        EXPECT_EQ(limit.count(), 8);
        return {"192.168.1.60\n" "adb-60\t_adb-tls-connect._tcp.\t192.168.1.60:5555\n"
                "adb-70\t_adb-tls-pairing._tcp.\t192.168.1.70:37000\n", core::makeError("timeout after 8s")};
    };
    deps.subnets = [] {
        return std::vector<IPv4>{{192, 168, 1, 23}, {192, 168, 1, 40}, {10, 4, 7, 9}};
    };
    deps.probe = [&](const std::string& ip) {
        std::lock_guard<std::mutex> l(m);
        probed.insert(ip);
        return ip == "192.168.1.50" || ip == "192.168.1.100" || ip == "10.4.7.200" || ip == "192.168.1.2";
    };
    deps.castName = [&](const std::string& ip) -> std::string {
        std::lock_guard<std::mutex> l(m);
        casted.insert(ip);
        return ip == "192.168.1.100" ? "Kitchen – Acme Box" : "";
    };
    deps.hostName = [](const std::string& ip) -> std::string { return ip == "10.4.7.200" ? "tv.lan" : ""; };

    testing_support::CaptureStdout console;
    std::string reply = core::encodeJson(scan(deps));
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
    EXPECT_EQ(probed.size(), 2u * 254 - 3) << "every target once, the own addresses never";
    EXPECT_EQ(probed.count("192.168.1.23") + probed.count("192.168.1.40") + probed.count("10.4.7.9"), 0u);
    EXPECT_EQ(probed.count("192.168.1.0") + probed.count("192.168.1.255"), 0u);
    // Probe names for the accepted addresses, then the naming pass for what is still unnamed.
    EXPECT_EQ(casted.count("192.168.1.2"), 2u);
    EXPECT_EQ(casted.count("adb-99-x._adb-tls-connect._tcp"), 1u);
    EXPECT_EQ(casted.count("192.168.1.70"), 0u) << "pairing records are never named";
    EXPECT_EQ(casted.count("192.168.1.50"), 1u) << "the probe names, the connected record keeps its model";
    EXPECT_NE(printed.find("] Szukam urządzeń z ADB w sieci lokalnej… / Scanning the local network…\n"), std::string::npos);
    EXPECT_TRUE(printed.ends_with("] Znaleziono: 7\n")) << printed;
}

TEST(Scan, NothingAnywhere) {
    ScanDeps deps;
    deps.adb = [](core::Seconds, const std::vector<std::string>&) { return adb::RunResult{"", core::makeError("x")}; };
    deps.subnets = [] { return std::vector<IPv4>{}; };
    deps.probe = [](const std::string&) { return true; };
    deps.castName = deps.hostName = [](const std::string&) { return std::string("n"); };
    testing_support::CaptureStdout console;
    EXPECT_EQ(core::encodeJson(scan(deps)), R"({"devices":[],"subnets":0})");
}

} // namespace
