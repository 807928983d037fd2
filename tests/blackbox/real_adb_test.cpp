// The connector with Debian's real adb and its server, against emulated
// devices that speak adb's wire protocol. Each test has an adb server of its
// own on a private port, so no other server is touched.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include <chrono>
#include <thread>

#include <boost/asio.hpp>
#include <unistd.h>

#include "support/event_stream.h"
#include "support/file_bytes.h"
#include "support/http_client.h"
#include "support/netns.h"
#include "support/process.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const char* kRealAdb = "/usr/bin/adb";

bool portOpen(int port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    return !ec;
}

struct RealAdb : ::testing::Test {
    TempDir home, deviceDir;
    int serverPort = freePort();
    int apiPort = freePort();
    std::unique_ptr<Program> connector;
    std::string code;
    std::vector<std::unique_ptr<Program>> emulators;

    EnvList env() {
        // Debian's adb cannot pair, so the connector tries to download current
        // Platform-Tools: the proxy settings keep that request on loopback,
        // where nothing answers it.
        return {{"HOME", home.str()}, {"ANDROID_ADB_SERVER_PORT", std::to_string(serverPort)},
                {"ANDROID_HOME", ""}, {"ANDROID_SDK_ROOT", ""}, {"LOCALAPPDATA", ""},
                {"https_proxy", "http://127.0.0.1:9"}, {"HTTPS_PROXY", "http://127.0.0.1:9"},
                {"ALL_PROXY", "http://127.0.0.1:9"}, {"no_proxy", ""}, {"NO_PROXY", ""}};
    }
    void SetUp() override {
        // Debian's adb is a Linux program: a Windows connector cannot run it.
        if (underWine()) GTEST_SKIP() << "Debian's adb needs the Linux connector";
        ASSERT_TRUE(std::filesystem::exists(kRealAdb)) << "Debian's adb package is needed";
    }
    void TearDown() override {
        connector.reset();
        Program kill({kRealAdb, "kill-server"}, env());
        kill.waitExit(10);
    }
    // Starts the connector the way a user does: adb is found on PATH.
    void start() {
        connector = std::make_unique<Program>(
            std::vector<std::string>{CONNECTOR_PATH, "-no-browser", "-port", std::to_string(apiPort)}, env());
        // A ceiling, not a measure: adb's server starts first, and on a
        // loaded machine that has been seen to take most of 30 s.
        ASSERT_TRUE(connector->waitForOutput("Gotowe:", 90)) << connector->out() << connector->err();
        code = sessionCodeIn(connector->out());
    }
    // An emulated device on a loopback port; returns "127.0.0.1:PORT".
    std::string emulator(std::vector<std::string> extra = {}) {
        int port = freePort();
        std::vector<std::string> argv{EMULATED_DEVICE_PATH, "--listen", "127.0.0.1:" + std::to_string(port),
                                      "--workdir", deviceDir.str(), "--log", deviceDir.str("services.log")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        emulators.push_back(std::make_unique<Program>(argv));
        EXPECT_TRUE(emulators.back()->waitForOutput("ready", 10));
        return "127.0.0.1:" + std::to_string(port);
    }
    json post(const std::string& path, const json& body, int* status = nullptr) {
        auto r = apiPost(apiPort, path, code, body.dump());
        if (status) *status = r.status;
        return json::parse(r.body);
    }
    std::string services() { return readText(deviceDir.path / "services.log"); }
};

TEST_F(RealAdb, StartsWithDebianAdbAndStopsItsServerOnInterrupt) {
    start();
    // It cannot pair: current Platform-Tools are fetched first, and when that
    // fails it goes on with Debian's adb and says what will not work.
    EXPECT_NE(connector->out().find("] /usr/bin/adb (29.0.6-debian) nie umie parować ani szukać mDNS – pobieram aktualne"),
              std::string::npos) << connector->out();
    EXPECT_NE(connector->out().find("] Używam /usr/bin/adb / Using /usr/bin/adb\n"), std::string::npos) << connector->out();
    EXPECT_NE(connector->out().find("] ADB: /usr/bin/adb (29.0.6-debian)\n"), std::string::npos) << connector->out();
    EXPECT_NE(connector->out().find("predates Platform-Tools 30 – pairing and the mDNS list will not work."),
              std::string::npos) << connector->out();
    EXPECT_TRUE(portOpen(serverPort)) << "start-server started adb's server";
    connector->signal(SIGINT);
    EXPECT_EQ(connector->waitExit(10), 0);
    EXPECT_FALSE(portOpen(serverPort)) << "Ctrl+C stopped adb's server";
}

TEST_F(RealAdb, ConnectListAndShell) {
    std::string dev = emulator();
    start();
    auto connected = post("/v2/connect", {{"addr", dev}});
    EXPECT_EQ(connected["state"], "device") << connected.dump();
    EXPECT_EQ(connected["out"], "connected to " + dev);
    EXPECT_FALSE(connected.contains("error"));

    auto list = post("/v2/devices", json::object());
    ASSERT_EQ(list["devices"].size(), 1u) << list.dump();
    EXPECT_EQ(list["devices"][0]["serial"], dev);
    EXPECT_EQ(list["devices"][0]["wifi"], true);
    EXPECT_EQ(list["devices"][0]["info"]["model"], "TV_Box_4K");

    int status = 0;
    auto ok = post("/v2/shell", {{"serial", dev}, {"cmd", "echo out; echo err >&2; exit 3"}}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(ok["error"], "exit status 3");
    EXPECT_EQ(ok["hint"], "other") << "the command's own failure";
    EXPECT_NE(ok["out"].get<std::string>().find("out\n"), std::string::npos) << ok.dump();
    EXPECT_NE(ok["out"].get<std::string>().find("err\n"), std::string::npos) << ok.dump();

    const std::string tricky = "printf '%s|' \"a b\" '$HOME' $((2+3)); echo \"x;y\"\necho second";
    auto t = post("/v2/shell", {{"serial", dev}, {"cmd", tricky}});
    EXPECT_EQ(t["out"], "a b|$HOME|5|x;y\nsecond\n") << t.dump();
    EXPECT_FALSE(t.contains("error"));
    EXPECT_NE(services().find("raw:" + tricky + "\n"), std::string::npos) << "one command, as typed:\n" << services();

    auto slow = post("/v2/shell", {{"serial", dev}, {"cmd", "sleep 10"}, {"timeout", 2}});
    EXPECT_EQ(slow["error"], "timeout after 2s");
    EXPECT_EQ(slow["hint"], "timeout");
    EXPECT_FALSE(t.contains("hint")) << "a success carries none";
}

TEST_F(RealAdb, ConnectToAClosedPortGivesAdbsOwnWords) {
    start();
    int closed = freePort();
    auto r = post("/v2/connect", {{"addr", "127.0.0.1:" + std::to_string(closed)}});
    EXPECT_EQ(r["state"], "");
    EXPECT_NE(r["out"].get<std::string>().find("failed to connect to"), std::string::npos) << r.dump();
    EXPECT_EQ(r["hint"], "refused") << r.dump();
}

TEST_F(RealAdb, DeviceThatDropsIsLost) {
    std::string dev = emulator({"--drop-on-open", "GONE"});
    start();
    ASSERT_EQ(post("/v2/connect", {{"addr", dev}})["state"], "device");
    int status = 0;
    auto r = post("/v2/shell", {{"serial", dev}, {"cmd", "echo GONE"}}, &status);
    EXPECT_EQ(r["error"], "exit status 1");
    EXPECT_NE(r["out"].get<std::string>().find("error: closed"), std::string::npos) << r.dump();
    // What adb lists right afterwards decides; it reconnects a dropped network
    // device by itself, and a device listed as ready again is not lost.
    if (status == 200) {
        EXPECT_FALSE(r.contains("lost")) << r.dump();
        EXPECT_EQ(r["hint"], "other") << r.dump();
    } else {
        EXPECT_EQ(status, 502) << r.dump();
        EXPECT_EQ(r["lost"], true);
        EXPECT_EQ(r["hint"], "offline");
        std::string state = r["state"];
        EXPECT_TRUE(state == "offline" || state == "") << state;
    }
}

TEST_F(RealAdb, UnauthorizedAndOfflineDevicesAreReportedAsAdbListsThem) {
    std::string locked = emulator({"--mode", "unauthorized"});
    std::string silent = emulator({"--mode", "offline"});
    start();
    auto r = post("/v2/connect", {{"addr", locked}});
    EXPECT_EQ(r["out"], "failed to authenticate to " + locked);
    EXPECT_EQ(r["state"], "unauthorized") << r.dump();
    EXPECT_EQ(r["hint"], "unauthorized");
    // A shell on it: lost, and told apart from a device that went away.
    int status = 0;
    auto sh = post("/v2/shell", {{"serial", locked}, {"cmd", "echo hi"}}, &status);
    EXPECT_EQ(status, 502) << sh.dump();
    EXPECT_EQ(sh["hint"], "unauthorized") << sh.dump();
    // adb waits for the handshake, gives up after about 10 s and keeps the device offline.
    auto o = post("/v2/connect", {{"addr", silent}});
    EXPECT_EQ(o["out"], "failed to connect to " + silent);
    EXPECT_EQ(o["state"], "offline") << o.dump();
    EXPECT_EQ(o["hint"], "offline");
}

TEST_F(RealAdb, DisconnectRebootMdnsAndRelease) {
    std::string dev = emulator();
    start();
    ASSERT_EQ(post("/v2/connect", {{"addr", dev}})["state"], "device");
    auto rb = post("/v2/reboot", {{"serial", dev}});
    EXPECT_FALSE(rb.contains("error"));
    EXPECT_FALSE(rb.contains("hint")) << rb.dump();
    for (int i = 0; i < 50 && services().find("reboot:\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(services().find("reboot:\n"), std::string::npos) << services();

    auto dc = post("/v2/disconnect", {{"serial", dev}});
    EXPECT_EQ(dc["out"], "disconnected " + dev);
    EXPECT_FALSE(dc.contains("hint")) << dc.dump();
    // Nothing happens a second time, and the reply and the console say so.
    auto again_dc = post("/v2/disconnect", {{"serial", dev}});
    EXPECT_EQ(again_dc["hint"], "not-found") << again_dc.dump();
    auto gone = post("/v2/reboot", {{"serial", dev}});
    EXPECT_EQ(gone["hint"], "not-found") << gone.dump();
    EXPECT_FALSE(gone.contains("error"));

    int status = 0;
    auto m = post("/v2/mdns", json::object(), &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(m["error"], "exit status 1");
    EXPECT_NE(m["out"].get<std::string>().find("unknown command mdns"), std::string::npos) << m.dump();
    EXPECT_EQ(m["hint"], "adb-too-old");

    post("/v2/release", json::object());
    EXPECT_FALSE(portOpen(serverPort)) << "the adb server is gone after a release";
    auto again = post("/v2/devices", json::object());
    EXPECT_EQ(again["devices"], json::array()) << again.dump();
    EXPECT_TRUE(portOpen(serverPort)) << "the next listing started it again";
}

// A shell that a disconnect or a release cuts off ends, with adb 29, as if it
// had succeeded; a command that fails with words like adb's is not a lost device.
TEST_F(RealAdb, AShellCutOffSaysSoAndACommandThatFailsByItselfIsNotLost) {
    std::string dev = emulator();
    start();
    ASSERT_EQ(post("/v2/connect", {{"addr", dev}})["state"], "device");
    int status = 0;
    auto own = post("/v2/shell", {{"serial", dev}, {"cmd", "echo error: closed; cat /missing-closed"}}, &status);
    EXPECT_EQ(status, 200) << own.dump();
    EXPECT_FALSE(own.contains("lost")) << own.dump();
    EXPECT_EQ(own["hint"], "other") << own.dump();

    auto count = [&](const std::string& what) {
        std::string log = services();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    struct Case { std::string path; std::string error; } cases[] = {
        {"/v2/disconnect", "cut off: the device was disconnected while the command ran"},
        {"/v2/release", "cut off: the adb server was stopped while the command ran"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (i > 0) {
            ASSERT_EQ(post("/v2/connect", {{"addr", dev}})["state"], "device");
        }
        int shellStatus = 0;
        auto shell = std::async(std::launch::async, [&] {
            return post("/v2/shell", {{"serial", dev}, {"cmd", "echo started; sleep 20"}}, &shellStatus);
        });
        for (int t = 0; t < 200 && count("sleep 20") <= i; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GT(count("sleep 20"), i) << services();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the output is on its way
        post(cases[i].path, cases[i].path == "/v2/disconnect" ? json{{"serial", dev}} : json::object());
        auto r = shell.get();
        EXPECT_EQ(shellStatus, 502) << cases[i].path << ": " << r.dump();
        EXPECT_EQ(r["error"], cases[i].error) << r.dump();
        EXPECT_EQ(r["hint"], "not-found") << r.dump();
        EXPECT_EQ(r["lost"], true) << r.dump();
        EXPECT_EQ(r["state"], "") << r.dump();
    }
}

// The scan inside network namespaces: one device found by the probe and
// named through Cast, one that adb is connected to.
// What the page sends reaches the device byte for byte and comes back the
// same, through Debian's adb and its file-sync service; an app is installed
// as adb 29 streams it; the screen is a PNG that decodes.
TEST_F(RealAdb, FilesAppsAndTheScreenThroughTheConnector) {
    std::string dev = emulator();
    std::string refusing = emulator({"--install-fail", "INSTALL_FAILED_VERSION_DOWNGRADE"});
    start();
    for (const auto& serial : {dev, refusing}) EXPECT_EQ(post("/v2/connect", {{"addr", serial}})["state"], "device");
    auto send = [&](const std::string& method, const std::string& target, std::optional<std::string> body) {
        return http(apiPort, {method, target, std::nullopt, pageHeaders(code), std::move(body)});
    };
    for (size_t size : {size_t(0), size_t(7), size_t(64) << 20}) {
        std::string name = "f" + std::to_string(size) + ".bin";
        writeNoise(home.path / name, size);
        std::string bytes = readText(home.path / name);
        auto pushed = send("POST", "/v2/push?serial=" + dev + "&path=%2Fsdcard%2F" + name, bytes);
        EXPECT_EQ(pushed.status, 200) << pushed.body;
        EXPECT_NE(pushed.body.find("1 file pushed"), std::string::npos) << pushed.body;
        EXPECT_TRUE(sameBytes(home.path / name, deviceDir.path / "sdcard" / name)) << size << " bytes";
        auto pulled = send("GET", "/v2/pull?serial=" + dev + "&path=%2Fsdcard%2F" + name, std::nullopt);
        EXPECT_EQ(pulled.status, 200);
        EXPECT_TRUE(pulled.body == bytes) << size << " bytes sent, " << pulled.body.size() << " came back";
    }
    auto missing = send("GET", "/v2/pull?serial=" + dev + "&path=%2Fsdcard%2Fnone", std::nullopt);
    EXPECT_EQ(missing.status, 200) << "the device is still there";
    EXPECT_NE(missing.body.find("failed to stat remote object '/sdcard/none'"), std::string::npos) << missing.body;

    std::string apk = "PK\x03\x04" + std::string(300000, 'a');
    auto installed = send("POST", "/v2/install?serial=" + dev, apk);
    EXPECT_EQ(installed.status, 200) << installed.body;
    EXPECT_EQ(json::parse(installed.body).value("out", ""), "Performing Streamed Install\nSuccess\n");
    size_t kept = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(deviceDir.path / "installed", ec)) {
        ++kept;
        EXPECT_TRUE(readText(e.path()) == apk) << "the package manager got the page's file";
    }
    EXPECT_EQ(kept, 1u);
    auto refused = json::parse(send("POST", "/v2/install?serial=" + refusing, apk).body);
    EXPECT_EQ(refused.value("hint", ""), "downgrade") << refused.dump();
    EXPECT_NE(refused.value("out", "").find("Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"), std::string::npos);

    auto shot = send("GET", "/v2/screenshot?serial=" + dev, std::nullopt);
    EXPECT_EQ(shot.status, 200) << shot.body;
    EXPECT_EQ(shot.header("content-type").value_or(""), "image/png");
    Png png = decodePng(shot.body);
    EXPECT_EQ(png.error, "");
    EXPECT_GT(png.width, 0u);

    size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.path / ".korvane-pro" / "uploads", ec)) ++left;
    EXPECT_EQ(left, 0u) << "every upload and pulled file is gone";
}

// The children of `pid` whose command line holds `word`.
size_t childrenRunning(int pid, const std::string& word) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::string stat = readText(e.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid != pid || state == "Z") continue;
        std::string cmd = readText(e.path() / "cmdline");
        if (cmd.find(word) != std::string::npos) ++n;
    }
    return n;
}

// The states that an event's list gives `serial`; "" when it lists none.
std::string stateIn(const std::string& event, const std::string& serial) {
    auto list = json::parse(event, nullptr, false);
    for (const auto& d : list.value("devices", json::array()))
        if (d.value("serial", "") == serial) return d.value("state", "");
    return "";
}

// A TV appears, asks its user, is accepted and goes: the live list says each
// change once, as adb's track-devices reports it.
TEST_F(RealAdb, TheLiveListShowsEachChangeOnce) {
    std::string accepted = deviceDir.str("accepted");
    std::string dev = emulator({"--mode", "unauthorized", "--accept-file", accepted});
    start();
    EventStream events(apiPort, "/v2/devices/watch", code);
    ASSERT_EQ(events.head().status, 200);
    EXPECT_EQ(events.head().header("content-type").value_or(""), "text/event-stream; charset=utf-8");
    EXPECT_FALSE(events.head().hasHeader("content-length"));
    EXPECT_EQ(events.next(20).value_or("none"), R"({"devices":[]})") << "the first event is the list as it is";

    std::vector<std::string> states;
    std::string previous = R"({"devices":[]})";
    // Each event until `want` is the device's state; none repeats the one before.
    auto until = [&](const std::string& want) {
        for (int i = 0; i < 10; ++i) {
            auto event = events.next(20);
            if (!event) return false;
            EXPECT_NE(*event, previous) << "an event is a change";
            previous = *event;
            states.push_back(stateIn(*event, dev));
            if (states.back() == want) return true;
        }
        return false;
    };
    post("/v2/connect", {{"addr", dev}});
    ASSERT_TRUE(until("unauthorized")) << ::testing::PrintToString(states);
    writeText(accepted, "yes");
    ASSERT_TRUE(until("device")) << ::testing::PrintToString(states);
    EXPECT_EQ(post("/v2/disconnect", {{"serial", dev}})["out"], "disconnected " + dev);
    ASSERT_TRUE(until("")) << ::testing::PrintToString(states);
    auto event = json::parse(previous);
    EXPECT_EQ(event, json::parse(R"({"devices":[]})"));
}

// Four pages may watch at once; a page that goes takes its run with it, and
// a stop of the connector ends every stream.
TEST_F(RealAdb, FourLiveListsAtOnceAndNoneOutlivesItsPageOrTheConnector) {
    start();
    std::vector<std::unique_ptr<EventStream>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<EventStream>(apiPort, "/v2/devices/watch", code));
        ASSERT_EQ(open.back()->head().status, 200) << i;
        ASSERT_TRUE(open.back()->next(20)) << i;
    }
    EventStream fifth(apiPort, "/v2/devices/watch", code);
    EXPECT_EQ(fifth.head().status, 503);
    EXPECT_EQ(fifth.head().body, "{\"error\":\"busy, try again\"}\n");
    EXPECT_EQ(childrenRunning(connector->pid(), "track-devices"), 4u);

    // Two pages go: their runs end, and there is room for one more page.
    open[0]->close();
    open[1]->close();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (childrenRunning(connector->pid(), "track-devices") > 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(childrenRunning(connector->pid(), "track-devices"), 2u);
    EventStream again(apiPort, "/v2/devices/watch", code);
    EXPECT_EQ(again.head().status, 200);
    EXPECT_TRUE(again.next(20));

    connector->signal(SIGINT);
    EXPECT_TRUE(open[2]->endedWithin(20));
    EXPECT_TRUE(open[3]->endedWithin(20));
    EXPECT_TRUE(again.endedWithin(20));
    EXPECT_EQ(connector->waitExit(20), 0);
}

TEST_F(RealAdb, ScanInANamespace) {
    ASSERT_EQ(::geteuid(), 0u) << "network namespaces need root";
    TestLan lan({"br0"});
    ASSERT_TRUE(lan.ok());
    std::string pc = lan.addHost("pc", {{"br0", "10.79.7.2/24"}});
    lan.setHosts(pc, "127.0.0.1 localhost\n");
    std::filesystem::create_directories("/etc/netns/" + pc);
    writeText("/etc/netns/" + pc + "/resolv.conf", "nameserver 127.0.0.1\n");
    std::string tv1 = lan.addHost("tv1", {{"br0", "10.79.7.20/24"}});
    std::string tv2 = lan.addHost("tv2", {{"br0", "10.79.7.21/24"}});
    writeText(deviceDir.path / "cast.json", R"({"name":"Living Room","device_info":{"manufacturer":"Acme","model_name":"Box 4K"}})");
    std::vector<std::unique_ptr<Program>> hosts;
    auto run = [&](std::vector<std::string> argv) {
        hosts.push_back(std::make_unique<Program>(argv));
        ASSERT_TRUE(hosts.back()->waitForOutput("ready", 10));
    };
    run({ipCommand(), "netns", "exec", tv1, EMULATED_DEVICE_PATH, "--listen", "10.79.7.20:5555", "--model", "Other"});
    run({ipCommand(), "netns", "exec", tv1, FAKE_TV_PATH, "--ip", "10.79.7.20", "--no-adb-port", "--cast-status", "200",
         "--cast-body", deviceDir.str("cast.json")});
    run({ipCommand(), "netns", "exec", tv2, EMULATED_DEVICE_PATH, "--listen", "10.79.7.21:5555"});

    std::vector<std::string> argv{ipCommand(), "netns", "exec", pc, CONNECTOR_PATH, "-no-browser"};
    connector = std::make_unique<Program>(argv, env());
    ASSERT_TRUE(connector->waitForOutput("Gotowe:", 30)) << connector->out();
    code = sessionCodeIn(connector->out());
    HttpReply connected, scanned;
    inNamespace(pc, [&] {
        connected = apiPost(8766, "/v2/connect", code, R"({"addr":"10.79.7.21"})");
        scanned = apiPost(8766, "/v2/scan", code, "");
        apiPost(8766, "/v2/release", code, "");
    });
    EXPECT_EQ(json::parse(connected.body)["state"], "device") << connected.body;
    EXPECT_EQ(scanned.body,
              R"({"devices":[)"
              R"({"addr":"10.79.7.20:5555","ip":"10.79.7.20","name":"Living Room – Acme Box 4K","source":"port"},)"
              R"({"addr":"10.79.7.21:5555","ip":"10.79.7.21","name":"TV Box 4K","source":"connected","state":"device"}],)"
              R"("subnets":1})" "\n");
}

} // namespace
