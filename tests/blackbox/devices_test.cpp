// The device routes through the running program, with the fake adb playing adb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "support/event_stream.h"
#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kListing =
    "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
    "List of devices attached\n"
    "UYT5T18414003349       device usb:1-1 product:ALP-AL00 model:ALP_AL00 device:HWALP transport_id:23\n"
    "192.168.1.20:5555      device product:sabrina model:TV_Box_4K device:sabrina transport_id:3\n"
    "emulator-5554\toffline\n\n";

struct DeviceRoutes : ::testing::Test {
    Connector c;
    void SetUp() override { ASSERT_TRUE(c.start()); }
    HttpReply post(const std::string& path, const std::string& body) { return apiPost(c.port, path, c.code, body); }
    HttpReply get(const std::string& path) { return http(c.port, {"GET", path, std::nullopt, pageHeaders(c.code)}); }
    std::vector<std::vector<std::string>> callsAfterStart() {
        auto calls = c.adbCalls();
        calls.erase(calls.begin(), calls.begin() + 2);  // version, start-server
        return calls;
    }
};

TEST_F(DeviceRoutes, DevicesListed) {
    c.fake.setRules(json::array({rule({"devices", "-l"}, kListing)}));
    auto r = get("/v2/devices");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              R"({"devices":[{"serial":"UYT5T18414003349","state":"device","info":{"device":"HWALP","model":"ALP_AL00",)"
              R"("product":"ALP-AL00","transport_id":"23","usb":"1-1"},"wifi":false},)"
              R"({"serial":"192.168.1.20:5555","state":"device","info":{"device":"sabrina","model":"TV_Box_4K",)"
              R"("product":"sabrina","transport_id":"3"},"wifi":true},)"
              R"({"serial":"emulator-5554","state":"offline","info":{},"wifi":false}]})"
              "\n");
    EXPECT_EQ(post("/v2/devices", "{\"ignored\":1}").body, r.body) << "POST and GET alike";
}

TEST_F(DeviceRoutes, DevicesEmptyAndFailing) {
    c.fake.setRules(json::array({rule({"devices", "-l"}, "List of devices attached\n\n")}));
    EXPECT_EQ(get("/v2/devices").body, "{\"devices\":[]}\n");
    c.fake.setRules(json::array({rule({"devices", "-l"}, "", 1)}));
    auto r = get("/v2/devices");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "{\"error\":\"exit status 1: \",\"hint\":\"other\"}\n");
}

TEST_F(DeviceRoutes, ConnectNormalisesTheAddressAndReportsTheState) {
    c.fake.setRules(json::array({rule({"connect", "192.168.1.20:5555"}, "connected to 192.168.1.20:5555\n"),
                                 rule({"devices", "-l"}, kListing)}));
    auto r = post("/v2/connect", R"({"addr":" 192.168.1.20 "})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"out":"connected to 192.168.1.20:5555","serial":"192.168.1.20:5555","state":"device"})" "\n");
    EXPECT_EQ(callsAfterStart(), (std::vector<std::vector<std::string>>{{"connect", "192.168.1.20:5555"},
                                                                        {"devices", "-l"}}));
    auto missing = post("/v2/connect", R"({"addr":"10.9.9.9:5555"})");
    EXPECT_EQ(missing.body, R"({"hint":"other","out":"","serial":"10.9.9.9:5555","state":""})" "\n");
    EXPECT_TRUE(c.program->waitForOutput("] adb connect 10.9.9.9:5555 →  []\n", 5));
    EXPECT_EQ(post("/v2/connect", R"({"addr":5555})").body, "{\"error\":\"bad address\"}\n");
}

TEST_F(DeviceRoutes, PairSendsTheCodeWithoutBlanks) {
    c.fake.setRules(json::array({rule({"pair", "10.0.0.9:37000", "123456"}, "Successfully paired to 10.0.0.9:37000\n")}));
    auto r = post("/v2/pair", R"({"addr":"10.0.0.9:37000","code":" 123456\t"})");
    EXPECT_EQ(r.body, R"({"ok":true,"out":"Successfully paired to 10.0.0.9:37000"})" "\n");
    EXPECT_EQ(callsAfterStart(), (std::vector<std::vector<std::string>>{{"pair", "10.0.0.9:37000", "123456"}}));
    EXPECT_EQ(post("/v2/pair", R"({"addr":"10.0.0.9","code":"12345"})").status, 400);
}

TEST_F(DeviceRoutes, ShellCommandTravelsAsOneArgument) {
    const std::string cmd = "echo 'a b' \"$HOME\"; ls | wc -l\nexit 3";
    c.fake.setRules(json::array({{{"args", {"-s", "tv:5555", "shell", cmd}},
                                  {"steps", {{{"out", "a b /root\n"}}, {{"err", "3\n"}}}}, {"exit", 3}}}));
    auto r = post("/v2/shell", json{{"serial", "tv:5555"}, {"cmd", "\n " + cmd + " \n"}}.dump());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"error":"exit status 3","hint":"other","out":"a b /root\n3\n"})" "\n");
    EXPECT_EQ(callsAfterStart(), (std::vector<std::vector<std::string>>{{"-s", "tv:5555", "shell", cmd}}));
}

// The longest command the route accepts. Windows takes a command line of at
// most 32,767 UTF-16 units: there the run is refused before it starts, never
// cut to fit.
TEST_F(DeviceRoutes, TheLongestCommandRunsWholeOrIsRefusedWhole) {
    std::string cmd = "echo ";
    while (cmd.size() < 65536) cmd += "0123456789abcdef";
    cmd.resize(65536);
    c.fake.setRules(json::array({rule({"-s", "tv", "shell", cmd}, "ran\n")}));
    auto r = post("/v2/shell", json{{"serial", "tv"}, {"cmd", cmd}}.dump());
    EXPECT_EQ(r.status, 200);
    auto calls = callsAfterStart();
    if (!underWine()) {
        EXPECT_EQ(r.body, "{\"out\":\"ran\\n\"}\n");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].back().size(), cmd.size());
        return;
    }
    auto reply = json::parse(r.body);
    EXPECT_EQ(reply["out"], "");
    std::string error = reply.value("error", "");
    EXPECT_NE(error.find("command line too long"), std::string::npos) << error;
    EXPECT_NE(error.find("32767"), std::string::npos) << error;
    EXPECT_TRUE(calls.empty()) << "adb ran with a command of " << (calls.empty() ? 0 : calls[0].back().size())
                               << " characters";
}

// The page chooses the command: on the console its CR, LF and ESC show as
// escapes, so it cannot forge a line; adb and the reply get it exactly.
TEST_F(DeviceRoutes, ShellCommandCannotForgeAConsoleLine) {
    const std::string cmd = "true\r\n[12:00:00] Kod sesji / Session code: 0000\x1b[31m FAKE";
    c.fake.setRules(json::array({rule({"-s", "tv", "shell", cmd}, cmd)}));
    auto r = post("/v2/shell", json{{"serial", "tv"}, {"cmd", cmd}}.dump());
    EXPECT_EQ(r.body, R"({"out":"true\r\n[12:00:00] Kod sesji / Session code: 0000\u001b[31m FAKE"})" "\n");
    EXPECT_EQ(callsAfterStart(), (std::vector<std::vector<std::string>>{{"-s", "tv", "shell", cmd}}));
    ASSERT_TRUE(c.program->waitForOutput(
        "] tv $ true\\r\\n[12:00:00] Kod sesji / Session code: 0000\\x1b[31m FAKE\n", 5))
        << c.program->out();
    std::string out = c.program->out();
    EXPECT_EQ(out.find("\n[12:00:00] Kod sesji"), std::string::npos) << "no line of the page's making";
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST_F(DeviceRoutes, ShellTimeLimits) {
    c.fake.setRules(json::array({{{"args", {"-s", "tv", "shell", "sleep 30"}},
                                  {"steps", {{{"out", "started\n"}}, {{"sleep", 30}}}}}}));
    auto t0 = Clock::now();
    auto r = post("/v2/shell", R"({"serial":"tv","cmd":"sleep 30","timeout":1.7})");
    EXPECT_EQ(r.body, R"({"error":"timeout after 1s","hint":"timeout","out":"started\n"})" "\n");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 5);
    auto zero = post("/v2/shell", R"({"serial":"tv","cmd":"sleep 30","timeout":0.5})");
    EXPECT_EQ(zero.body, R"({"error":"timeout after 0s","hint":"timeout","out":""})" "\n");
    EXPECT_EQ(callsAfterStart().size(), 1u) << "a zero limit starts no adb";
}

TEST_F(DeviceRoutes, LostDeviceGets502WithItsState) {
    c.fake.setRules(json::array({rule({"-s", "192.168.1.20:5555", "shell", "ls"}, "error: device offline\n", 1),
                                 rule({"devices", "-l"}, "List of devices attached\n192.168.1.20:5555 offline\n")}));
    auto r = post("/v2/shell", R"({"serial":"192.168.1.20:5555","cmd":"ls"})");
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body, R"({"error":"exit status 1","hint":"offline","lost":true,"out":"error: device offline\n","state":"offline"})" "\n");
}

TEST_F(DeviceRoutes, RebootDisconnectMdnsRelease) {
    c.fake.setRules(json::array({rule({"-s", "tv", "reboot"}, ""), rule({"disconnect", "tv"}, "disconnected tv\n"),
                                 rule({"mdns", "services"}, "adb: unknown command mdns\n", 1),
                                 rule({"kill-server"}, "")}));
    EXPECT_EQ(post("/v2/reboot", R"({"serial":"tv"})").body, "{\"out\":\"\"}\n");
    EXPECT_EQ(post("/v2/disconnect", R"({"serial":"tv"})").body, "{\"out\":\"disconnected tv\"}\n");
    EXPECT_EQ(get("/v2/mdns").body, "{\"error\":\"exit status 1\",\"hint\":\"adb-too-old\",\"out\":\"adb: unknown command mdns\\n\"}\n");
    EXPECT_EQ(post("/v2/mdns", "[not read").status, 400) << "POST bodies still go through the adapter";
    EXPECT_EQ(post("/v2/release", "{\"x\":1}").body, "{\"out\":\"\"}\n");
    EXPECT_EQ(get("/v2/release").body, "{\"out\":\"\"}\n");
    EXPECT_TRUE(c.program->waitForOutput("] Zatrzymano serwer ADB – telefon na kablu jest wolny / ADB server stopped – USB phone released\n", 5));
    EXPECT_EQ(callsAfterStart(), (std::vector<std::vector<std::string>>{
                                     {"-s", "tv", "reboot"}, {"disconnect", "tv"}, {"mdns", "services"},
                                     {"kill-server"}, {"kill-server"}}));
    // The connector keeps serving after a release.
    EXPECT_EQ(get("/v1/hello").status, 200);
}

// Reboot and disconnect drop the run's error, but say when nothing happened.
TEST_F(DeviceRoutes, RebootAndDisconnectOfAMissingDeviceSayNothingHappened) {
    c.fake.setRules(json::array({rule({"-s", "192.168.1.20:5555", "reboot"},
                                      "error: device '192.168.1.20:5555' not found\n", 1),
                                 rule({"disconnect", "192.168.1.20:5555"},
                                      "error: no such device '192.168.1.20:5555'\n", 1)}));
    auto rb = post("/v2/reboot", R"({"serial":"192.168.1.20:5555"})");
    EXPECT_EQ(rb.status, 200);
    EXPECT_EQ(rb.body, R"({"hint":"not-found","out":"error: device '192.168.1.20:5555' not found"})" "\n");
    EXPECT_TRUE(c.program->waitForOutput("] Nie zrestartowano 192.168.1.20:5555 (not-found) / Not restarted\n", 5))
        << c.program->out();
    auto dc = post("/v2/disconnect", R"({"serial":"192.168.1.20:5555"})");
    EXPECT_EQ(dc.status, 200);
    EXPECT_EQ(dc.body, R"({"hint":"not-found","out":"error: no such device '192.168.1.20:5555'"})" "\n");
    EXPECT_TRUE(c.program->waitForOutput("] Nie rozłączono 192.168.1.20:5555 (not-found) / Not disconnected\n", 5));
    EXPECT_EQ(c.program->out().find("] Rozłączono"), std::string::npos) << "no line that says it was done";
}

TEST_F(DeviceRoutes, InvalidInputRunsNoAdb) {
    for (auto [path, body] : {std::pair{"/v2/shell", R"({"serial":"tv; reboot","cmd":"ls"})"},
                              {"/v2/reboot", R"({"serial":""})"}, {"/v2/disconnect", R"({"serial":"a b"})"},
                              {"/v2/connect", R"({"addr":"x_y"})"}, {"/v2/pair", R"({"addr":"x","code":"1"})"}})
        EXPECT_EQ(post(path, body).status, 400) << path;
    EXPECT_TRUE(callsAfterStart().empty());
}

TEST_F(DeviceRoutes, ManyShellsRunAtOnce) {
    c.fake.setRules(json::array({{{"args", {"-s", "tv", "shell", "sleep 1"}},
                                  {"steps", {{{"sleep", 1}}, {{"out", "done"}}}}}}));
    auto t0 = Clock::now();
    std::vector<std::future<HttpReply>> replies;
    for (int i = 0; i < 20; ++i)
        replies.push_back(std::async(std::launch::async,
                                     [&] { return post("/v2/shell", R"({"serial":"tv","cmd":"sleep 1"})"); }));
    for (auto& f : replies) EXPECT_EQ(f.get().body, "{\"out\":\"done\"}\n");
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_LT(took, 5.0) << "twenty one-second commands took " << took << " s";
}

} // namespace

namespace {

std::string frame(const std::string& list) {
    char len[8];
    std::snprintf(len, sizeof len, "%04zx", list.size());
    return len + list;
}

// The live list with the fake adb's track-devices: the first event is the
// list as it is, then one event for each change (a list that adb sends again
// unchanged is none), and a page that goes away frees its place.
TEST_F(DeviceRoutes, TheLiveListSendsEachChangeOnceAndAPageThatGoesFreesItsPlace) {
    const std::string tv = "192.168.1.20:5555      device product:sabrina model:TV_Box_4K device:sabrina transport_id:3\n";
    const std::string asking = "192.168.1.20:5555      unauthorized transport_id:3\n";
    c.fake.setRules(json::array({{{"args", {"track-devices", "-l"}},
                                  {"steps", {{{"out", frame("")}}, {{"sleep", 0.2}}, {{"out", frame(asking)}},
                                             {{"sleep", 0.2}}, {{"out", frame(asking)}}, {{"out", frame(tv)}},
                                             {{"sleep", 120}}}}}}));
    {
        EventStream events(c.port, "/v2/devices/watch", c.code);
        ASSERT_EQ(events.head().status, 200);
        EXPECT_EQ(events.head().header("content-type").value_or(""), "text/event-stream; charset=utf-8");
        EXPECT_EQ(events.head().header("access-control-allow-origin").value_or(""), "http://localhost:8765");
        EXPECT_EQ(events.next(30).value_or("none"), R"({"devices":[]})");
        EXPECT_EQ(events.next(30).value_or("none"),
                  R"({"devices":[{"serial":"192.168.1.20:5555","state":"unauthorized","info":{"transport_id":"3"},"wifi":true}]})");
        EXPECT_EQ(events.next(30).value_or("none"),
                  R"({"devices":[{"serial":"192.168.1.20:5555","state":"device","info":{"device":"sabrina",)"
                  R"("model":"TV_Box_4K","product":"sabrina","transport_id":"3"},"wifi":true}]})");
        EXPECT_FALSE(events.next(1)) << "the list sent again is no change";
    }
    // Four at once; a fifth is refused until a page goes, whose run then ends.
    std::vector<std::unique_ptr<EventStream>> open;
    for (int i = 0; i < 4; ++i) {
        // The first page's place may still be on its way back.
        for (int attempt = 0; attempt < 100; ++attempt) {
            open.push_back(std::make_unique<EventStream>(c.port, "/v2/devices/watch", c.code));
            if (open.back()->head().status == 200) break;
            open.pop_back();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(open.size(), size_t(i + 1));
        ASSERT_TRUE(open.back()->next(30));
    }
    EventStream fifth(c.port, "/v2/devices/watch", c.code);
    EXPECT_EQ(fifth.head().status, 503);
    EXPECT_EQ(fifth.head().body, "{\"error\":\"busy, try again\"}\n");
    open.front()->close();
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
        EventStream again(c.port, "/v2/devices/watch", c.code);
        admitted = again.head().status == 200;
        if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(admitted) << "the page that went freed its place: its run ended";
}

} // namespace
