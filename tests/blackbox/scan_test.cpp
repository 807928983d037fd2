// The network scan end to end, inside network namespaces made here: the
// connector's namespace has only the veth links of this test, and the devices
// it probes live in namespaces of their own on the same links.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <tuple>

#include <unistd.h>

#include <boost/asio.hpp>

#include "support/http_client.h"
#include "support/http_server.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/tarpits.h"

using namespace testing_support;
using nlohmann::json;

namespace {

struct ScanNetwork : ::testing::Test {
    TempDir files;
    std::unique_ptr<TestLan> lan;
    std::vector<std::unique_ptr<Program>> devices;
    std::string winePrefix;  // under Wine: this test's own prefix

    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the scan tests make network namespaces and must run as root";
        lan = std::make_unique<TestLan>(std::vector<std::string>{"br0", "br1"});
        ASSERT_TRUE(lan->ok());
    }
    void TearDown() override {
        if (!winePrefix.empty()) stopWinePrefix(winePrefix);
    }

    // The connector in namespace `pc`. A Windows program's sockets live in its
    // wineserver's namespace, so under Wine the test gives it a prefix of its
    // own (a linked copy of the suite's) whose server it starts inside `pc`.
    std::unique_ptr<Program> startConnector(const std::string& pc, const EnvList& env) {
        std::vector<std::string> head{ipCommand(), "netns", "exec", pc};
        if (underWine()) {
            winePrefix = files.str("wineprefix");
            if (!copyWinePrefix(winePrefix)) {
                ADD_FAILURE() << "under Wine, source tests/wine/start.sh first";
                return nullptr;
            }
            head.insert(head.end(), {"/usr/bin/env", "WINEPREFIX=" + winePrefix});
            std::vector<std::string> server = head;
            server.insert(server.end(), {"wineserver", "-p"});
            Program(server).waitExit(90);
            // The prefix's services start with its first program, and until
            // its network service is up a program sees no interfaces: on a
            // loaded machine a scan has found no subnet that way. ipconfig
            // asks for them, so once it has answered they are there.
            std::vector<std::string> warm = head;
            warm.insert(warm.end(), {"wine", "ipconfig"});
            Program(warm).waitExit(90);
        }
        std::vector<std::string> argv = head;
        for (const auto& a : connectorCommand()) argv.push_back(a);
        for (std::string a : {std::string("-adb"), fakeAdbPath(), std::string("-no-browser")}) argv.push_back(a);
        auto connector = std::make_unique<Program>(argv, env);
        EXPECT_TRUE(connector->waitForOutput("Gotowe:", 90)) << connector->out() << connector->err();
        // The API must not be reachable from outside `pc`: were it, the scan
        // would probe this machine's own networks. Then the test stops here.
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket outside(io);
        boost::system::error_code ec;
        outside.connect({boost::asio::ip::make_address("127.0.0.1"), 8766}, ec);
        if (!ec) {
            ADD_FAILURE() << "the connector listens outside its namespace; no scan is sent";
            return nullptr;
        }
        return connector;
    }
    // A device in a namespace of its own; `cast` is "" for none, "silent", or "STATUS BODY".
    void device(const std::string& name, const std::string& bridge, const std::string& ip, const std::string& cast,
                const std::string& ns = "") {
        std::string where = ns.empty() ? lan->addHost(name, {{bridge, ip + "/24"}}) : ns;
        std::vector<std::string> argv{ipCommand(), "netns", "exec", where, FAKE_TV_PATH, "--ip", ip,
                                      "--log", files.str(name + ".log")};
        if (cast == "silent") {
            argv.push_back("--cast-silent");
        } else if (!cast.empty()) {
            size_t sp = cast.find(' ');
            writeText(files.path / (name + ".json"), cast.substr(sp + 1));
            argv.insert(argv.end(), {"--cast-status", cast.substr(0, sp), "--cast-body", files.str(name + ".json")});
        }
        devices.push_back(std::make_unique<Program>(argv));
        ASSERT_TRUE(devices.back()->waitForOutput("ready", 10)) << name << devices.back()->err();
    }
};

// adb as Debian's answers: no device, and no mdns command.
void debianAdb(const FakeAdb& fake) {
    fake.setRules(json::array({rule({"devices", "-l"}, "List of devices attached\n\n"),
                               rule({"mdns", "services"}, "adb: unknown command mdns\n", 1)}));
}

HttpReply scanFrom(const std::string& pc, const std::string& code) {
    HttpReply reply;
    inNamespace(pc, [&] { reply = apiPost(8766, "/v2/scan", code, ""); });
    return reply;
}

// The resolver of the connector's namespace asks only its own loopback.
void localResolver(TestLan& lan, const std::string& pc, const std::string& hosts = "127.0.0.1 localhost\n") {
    lan.setHosts(pc, hosts);
    std::filesystem::create_directories("/etc/netns/" + pc);
    writeText("/etc/netns/" + pc + "/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
}

TEST_F(ScanNetwork, FindsNamesMergesAndSorts) {
    std::string pc = lan->addHost("pc", {{"br0", "10.77.7.2/24"}, {"br1", "192.168.77.2/24"}});
    localResolver(*lan, pc, "127.0.0.1 localhost\n10.77.7.12 tv-hall.lan.\n");

    device("own", "", "10.77.7.2", "", pc);  // listens on the connector's own address
    device("tv1", "br0", "10.77.7.10",
           R"(200 {"name":"Living Room","device_info":{"manufacturer":"Acme","model_name":"Box 4K"}})");
    device("tv2", "br0", "10.77.7.11", R"(404 {"name":"Bedroom"})");
    device("tv3", "br0", "10.77.7.12", "");
    device("tv4", "br0", "10.77.7.13", "");
    device("tv5", "br1", "192.168.77.20", R"(200 {"name":5})");
    device("tv6", "br1", "192.168.77.21", "200 {\"name\":\"" + std::string(70000, 'x') + "\"}");
    device("tv7", "br1", "192.168.77.22", "silent");

    FakeAdb fake;
    fake.setRules(json::array({
        rule({"devices", "-l"}, "List of devices attached\n"
                                "10.77.7.10:5555        device product:p transport_id:1\n"
                                "10.77.7.30:5555        device product:x model:TV_Box_4K device:y transport_id:2\n"
                                "emulator-5554          device\n\n"),
        rule({"mdns", "services"}, "List of discovered mdns services\n"
                                   "adb-777\t_adb-tls-pairing._tcp.\t10.77.7.40:37123\n"
                                   "v6\t_adb-tls-connect._tcp.\t[fe80::1]:5555\n\n"),
    }));
    auto started = startConnector(pc, fake.env());
    ASSERT_TRUE(started);
    Program& connector = *started;
    std::string code = sessionCodeIn(connector.out());

    HttpReply reply = scanFrom(pc, code);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body,
              R"({"devices":[)"
              R"({"addr":"10.77.7.10:5555","ip":"10.77.7.10","name":"Living Room – Acme Box 4K","source":"connected","state":"device"},)"
              R"({"addr":"10.77.7.11:5555","ip":"10.77.7.11","name":"Bedroom","source":"port"},)"
              R"({"addr":"10.77.7.12:5555","ip":"10.77.7.12","name":"tv-hall.lan","source":"port"},)"
              R"({"addr":"10.77.7.13:5555","ip":"10.77.7.13","name":"","source":"port"},)"
              R"({"addr":"10.77.7.30:5555","ip":"10.77.7.30","name":"TV Box 4K","source":"connected","state":"device"},)"
              R"({"addr":"10.77.7.40:37123","ip":"10.77.7.40","name":"adb-777","source":"pairing"},)"
              R"({"addr":"192.168.77.20:5555","ip":"192.168.77.20","name":"","source":"port"},)"
              R"({"addr":"192.168.77.21:5555","ip":"192.168.77.21","name":"","source":"port"},)"
              R"({"addr":"192.168.77.22:5555","ip":"192.168.77.22","name":"","source":"port"}],)"
              R"("subnets":2})" "\n");
    EXPECT_EQ(readText(files.path / "own.log"), "") << "the connector's own address is never probed";
    EXPECT_EQ(readText(files.path / "tv1.log"), "5555 10.77.7.2\n") << "probed once, from the connector";
    EXPECT_TRUE(connector.waitForOutput("] Znaleziono: 9\n", 5));
}

// Entries in a /proc folder of a process (its threads, its open files); -1 when unreadable.
long entriesIn(const std::string& dir) {
    std::error_code ec;
    long n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return ec ? -1 : n;
}

// Six private /24s, all probed at once: a host on the first and one on the
// last are found, by one scan and by three at the same time (which share the
// probes in flight), and no scan leaves a thread or a socket behind.
TEST_F(ScanNetwork, SixSubnetsAreAllSearched) {
    lan.reset();
    lan = std::make_unique<TestLan>(std::vector<std::string>{"br1", "br2", "br3", "br4", "br5", "br6"});
    ASSERT_TRUE(lan->ok());
    std::vector<std::pair<std::string, std::string>> links;
    for (int n = 1; n <= 6; ++n) links.push_back({"br" + std::to_string(n), "10.82." + std::to_string(n) + ".2/24"});
    std::string pc = lan->addHost("pc", links);
    localResolver(*lan, pc);
    device("first", "br1", "10.82.1.40", "");
    device("last", "br6", "10.82.6.77", "");
    FakeAdb fake;
    debianAdb(fake);
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    std::string code = sessionCodeIn(connector->out());
    const std::string want = R"({"devices":[)"
                             R"({"addr":"10.82.1.40:5555","ip":"10.82.1.40","name":"","source":"port"},)"
                             R"({"addr":"10.82.6.77:5555","ip":"10.82.6.77","name":"","source":"port"}],)"
                             R"("subnets":6})" "\n";
    EXPECT_EQ(scanFrom(pc, code).body, want);

    auto threeAtOnce = [&] {
        std::vector<HttpReply> replies(3);
        std::vector<std::thread> scans;
        for (auto& r : replies) scans.emplace_back([&] { r = scanFrom(pc, code); });
        for (auto& t : scans) t.join();
        for (const auto& r : replies) EXPECT_EQ(r.body, want);
    };
    threeAtOnce();
    if (underWine()) return;  // Wine's own threads and descriptors come and go

    // By now the server holds what it keeps: request threads for three at
    // once, and (after a round of greetings) a poller on each I/O thread.
    inNamespace(pc, [&] {
        for (int i = 0; i < 16; ++i) apiPost(8766, "/v1/hello", code, "");
    });
    const std::string proc = "/proc/" + std::to_string(connector->pid());
    const long threads = entriesIn(proc + "/task"), files = entriesIn(proc + "/fd");
    ASSERT_GT(threads, 0);
    ASSERT_GT(files, 0);
    threeAtOnce();
    long nowThreads = 0, nowFiles = 0;
    for (int i = 0; i < 100; ++i) {
        nowThreads = entriesIn(proc + "/task");
        nowFiles = entriesIn(proc + "/fd");
        if (nowThreads <= threads && nowFiles <= files) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string open;
    for (const auto& e : std::filesystem::directory_iterator(proc + "/fd")) {
        std::error_code ec;
        open += " " + std::filesystem::read_symlink(e.path(), ec).string();
    }
    EXPECT_LE(nowThreads, threads) << "threads left behind";
    EXPECT_LE(nowFiles, files) << "descriptors left behind:" << open;
}

// A real mDNS responder (python3-zeroconf) in a device's namespace.
std::unique_ptr<Program> mdnsResponder(const std::string& ns, std::vector<std::string> args) {
    std::vector<std::string> argv{ipCommand(), "netns", "exec", ns, "/usr/bin/python3", MDNS_RESPONDER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto p = std::make_unique<Program>(argv);
    EXPECT_TRUE(p->waitForOutput("ready", 20)) << p->out() << p->err();
    return p;
}

TEST_F(ScanNetwork, OwnMdnsQueryFindsAdbServicesNamesCastDevicesAndScansAtOnceListTheSame) {
    std::string pc = lan->addHost("pc", {{"br0", "10.78.7.2/24"}});
    localResolver(*lan, pc);
    std::string tv = lan->addHost("tv", {{"br0", "10.78.7.30/24"}});
    device("tv", "", "10.78.7.30", "", tv);  // port 5555 open, no Cast name over HTTP
    auto responder = mdnsResponder(tv, {"--ip", "10.78.7.30", "--connect", "adb-tv30-AbCdEf:41234", "--pairing",
                                        "adb-tv30-AbCdEf:37001", "--cast", "Chromecast-0123:8009:Salon TV"});
    FakeAdb fake;
    debianAdb(fake);
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    std::string code = sessionCodeIn(connector->out());

    const std::string want =
        R"({"devices":[)"
        R"({"addr":"10.78.7.30:37001","ip":"10.78.7.30","name":"adb-tv30-AbCdEf","source":"pairing"},)"
        R"({"addr":"10.78.7.30:41234","ip":"10.78.7.30","name":"adb-tv30-AbCdEf","source":"mdns"},)"
        R"({"addr":"10.78.7.30:5555","ip":"10.78.7.30","name":"Salon TV","source":"port"}],)"
        R"("subnets":1})" "\n";
    HttpReply reply = scanFrom(pc, code);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, want);

    // adb sees the same connect service: still one record for it.
    fake.setRules(json::array({rule({"devices", "-l"}, "List of devices attached\n\n"),
                               rule({"mdns", "services"}, "List of discovered mdns services\n"
                                                          "adb-tv30-AbCdEf\t_adb-tls-connect._tcp.\t10.78.7.30:41234\n\n")}));
    EXPECT_EQ(scanFrom(pc, code).body, want);

    // A responder answers one of two identical queries sent together, and
    // holds back an answer it has just sent: scans that run at the same time
    // share one listen and list the same.
    for (int together : {2, 5}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::vector<HttpReply> replies(static_cast<size_t>(together));
        inNamespace(pc, [&] {
            std::vector<std::thread> scans;
            for (auto& r : replies) scans.emplace_back([&r, &code] { r = apiPost(8766, "/v2/scan", code, ""); });
            for (auto& t : scans) t.join();
        });
        for (const auto& r : replies) {
            EXPECT_EQ(r.status, 200) << together;
            EXPECT_EQ(r.body, want) << together << " scans at once";
        }
    }
}

TEST_F(ScanNetwork, MalformedMdnsAnswersAreDroppedAndTheRestIsFound) {
    std::string pc = lan->addHost("pc", {{"br0", "10.79.7.2/24"}});
    localResolver(*lan, pc);
    std::string tv = lan->addHost("tv", {{"br0", "10.79.7.30/24"}});
    std::string bad = lan->addHost("bad", {{"br0", "10.79.7.66/24"}});
    device("tv", "", "10.79.7.30", R"(200 {"name":"Kuchnia"})", tv);
    auto good = mdnsResponder(tv, {"--ip", "10.79.7.30", "--connect", "adb-kuchnia:40000"});
    auto broken = mdnsResponder(bad, {"--ip", "10.79.7.66", "--malformed", "--log", files.str("bad.log")});
    FakeAdb fake;
    debianAdb(fake);
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    std::string code = sessionCodeIn(connector->out());
    HttpReply reply = scanFrom(pc, code);
    EXPECT_EQ(reply.status, 200) << connector->out() << connector->err();
    EXPECT_EQ(reply.body, R"({"devices":[)"
                          R"({"addr":"10.79.7.30:40000","ip":"10.79.7.30","name":"adb-kuchnia","source":"mdns"},)"
                          R"({"addr":"10.79.7.30:5555","ip":"10.79.7.30","name":"Kuchnia","source":"port"}],)"
                          R"("subnets":1})" "\n");
    // The broken answers did reach the connector: it asked from a port of its own.
    std::string asked = readText(files.path / "bad.log");
    EXPECT_TRUE(asked.starts_with("query ")) << asked;
    EXPECT_EQ(asked.find("query 5353"), std::string::npos) << "port 5353 is the system's";
    EXPECT_FALSE(connector->waitExit(0)) << "still serving: " << connector->err();
}

TEST_F(ScanNetwork, NoPrivateAddressMeansNoTargets) {
    std::string pc = lan->addHost("pc", {{"br0", "100.64.7.2/24"}});
    FakeAdb fake;
    fake.setRules(json::array({rule({"devices", "-l"}, "", 1), rule({"mdns", "services"}, "", 1)}));
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    std::string code = sessionCodeIn(connector->out());
    HttpReply reply = scanFrom(pc, code);
    EXPECT_EQ(reply.body, "{\"devices\":[],\"subnets\":0}\n");
}

// The scan on a network with a hostile host (.2) beside a real device (.50):
// each attack is answered by the attacker to the scan's own mDNS query (or,
// for "redirect", by its port 8008), and the device's services must still be
// found, nothing the attacker says about other hosts listed, and the scan
// must stay within time and memory.
struct Attack {
    const char* kind;    // mdns_attacker.py's attack; "none" and "redirect" are ours
    const char* extra;   // what the attacker itself adds to the result list
    const char* sent;    // the attacker's log line once its packets are out; "" for none
};

std::ostream& operator<<(std::ostream& o, const Attack& a) { return o << a.kind; }

// Peak resident size of a process, in KiB; -1 when it cannot be read.
long peakResidentKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// One scan from the connector that runs in `pc`: the reply, how long it took
// and the connector's peak resident size, printed as the case's figures.
struct TimedScan {
    HttpReply reply;
    double seconds = 0;
    long peakKiB = -1;
};

TimedScan timedScan(const std::string& pc, const Program& connector, const std::string& label) {
    std::string code = sessionCodeIn(connector.out());
    auto t0 = std::chrono::steady_clock::now();
    TimedScan t;
    t.reply = scanFrom(pc, code);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.peakKiB = peakResidentKiB(connector.pid());
    std::cout << "[ figures  ] " << label << ": scan " << t.seconds << " s, peak resident " << t.peakKiB << " KiB\n";
    return t;
}

// Only the native build's figure says what users get: AddressSanitizer's
// shadow memory and quarantine, or Wine's, would swamp it.
bool residentSizeMeaningful() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return !underWine();
#endif
}

struct HostileNetwork : ScanNetwork, ::testing::WithParamInterface<Attack> {
    // A server made inside a namespace is stopped from there: its accept loop
    // is woken by a connection of its own, which must reach it.
    std::string serverNs;
    std::unique_ptr<HttpServer> server;
    void TearDown() override {
        if (server) inNamespace(serverNs, [&] { server.reset(); });
        ScanNetwork::TearDown();
    }
};

TEST_P(HostileNetwork, RealDeviceFoundAndNothingSpoofed) {
    const Attack& attack = GetParam();
    std::string pc = lan->addHost("pc", {{"br0", "10.80.7.1/24"}});
    localResolver(*lan, pc);
    std::string tv = lan->addHost("tv", {{"br0", "10.80.7.50/24"}});
    std::string bad = lan->addHost("bad", {{"br0", "10.80.7.2/24"}});
    device("tv", "", "10.80.7.50", "", tv);
    auto real = mdnsResponder(tv, {"--ip", "10.80.7.50", "--connect", "adb-tv50:41234"});

    // `server`: a service only the PC's loopback reaches, where the redirect points.
    std::unique_ptr<Program> attacker;
    const std::string attackLog = files.str("attacker.log");
    if (std::string(attack.kind) == "redirect") {
        serverNs = pc;
        inNamespace(pc, [&] {
            server = std::make_unique<HttpServer>(CannedResponse{200, R"({"name":"PRIVATE"})"}, "127.0.0.1", 28001);
        });
        writeText(files.path / "attacker.json", R"({"name":"Redirect body"})");
        std::vector<std::string> argv{ipCommand(), "netns", "exec", bad, FAKE_TV_PATH, "--ip", "10.80.7.2",
                                      "--cast-status", "302", "--cast-body", files.str("attacker.json"),
                                      "--cast-location", "http://127.0.0.1:28001/private/state"};
        attacker = std::make_unique<Program>(argv);
        ASSERT_TRUE(attacker->waitForOutput("ready", 10)) << attacker->err();
    } else if (std::string(attack.kind) != "none") {
        attacker = std::make_unique<Program>(std::vector<std::string>{
            ipCommand(), "netns", "exec", bad, "/usr/bin/python3", MDNS_ATTACKER_PATH, "--ip", "10.80.7.2", "--attack",
            attack.kind, "--pc", "10.80.7.1", "--victim", "10.80.7.50", "--log", attackLog});
        ASSERT_TRUE(attacker->waitForOutput("ready", 30)) << attacker->out() << attacker->err();
    }

    FakeAdb fake;
    debianAdb(fake);
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    auto [reply, seconds, peak] = timedScan(pc, *connector, attack.kind);

    EXPECT_EQ(reply.status, 200) << connector->err();
    EXPECT_EQ(reply.body, std::string(R"({"devices":[)") + attack.extra +
                              R"({"addr":"10.80.7.50:41234","ip":"10.80.7.50","name":"adb-tv50","source":"mdns"},)"
                              R"({"addr":"10.80.7.50:5555","ip":"10.80.7.50","name":"","source":"port"}],)"
                              R"("subnets":1})" "\n");
    // A scan here takes about 1.5 s; before the reader was linear, some of these took minutes.
    EXPECT_LT(seconds, 30.0);
    if (residentSizeMeaningful()) {
        ASSERT_GT(peak, 0) << "no VmHWM for the connector";
        EXPECT_LT(peak, 64 * 1024) << "KiB at the peak";
    }
    if (*attack.sent) {
        // The attacker paces its packets: on a loaded machine its last ones
        // may still be going out when the scan has answered.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (readText(attackLog).find(attack.sent) == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(readText(attackLog).find(attack.sent), std::string::npos) << "the attack never went out";
    }
    if (server) {
        EXPECT_EQ(server->requests(), 0) << "the redirect was followed";
    }
    EXPECT_FALSE(connector->waitExit(0)) << "still serving: " << connector->err();
}

// Connect by a TV's name: the TV announces its connect service on one port,
// "reboots" to another, and the name reaches the new port; a name nobody
// announces is not-announced within the listen; a host on the network that
// answers for the TV's name with another address is never believed.
struct ConnectByNameLan : ScanNetwork {};

TEST_F(ConnectByNameLan, ReachesTheNewPortAfterARebootAndBelievesNoOtherHost) {
    std::string pc = lan->addHost("pc", {{"br0", "10.84.7.2/24"}});
    localResolver(*lan, pc);
    std::string tv = lan->addHost("tv", {{"br0", "10.84.7.30/24"}});
    std::string bad = lan->addHost("bad", {{"br0", "10.84.7.66/24"}});
    const std::string name = "adb-tv30-AbCdEf";
    // The liar answers first, for the TV's name, with an address of its choosing.
    const std::string attackLog = files.str("attacker.log");
    Program attacker({ipCommand(), "netns", "exec", bad, "/usr/bin/python3", MDNS_ATTACKER_PATH, "--ip", "10.84.7.66",
                      "--attack", "name-elsewhere", "--instance", name, "--victim", "10.84.7.99", "--victim-port",
                      "5555", "--log", attackLog});
    ASSERT_TRUE(attacker.waitForOutput("ready", 30)) << attacker.out() << attacker.err();

    FakeAdb fake;
    fake.setRules(json::array({rule({"connect", "10.84.7.30:41234"}, "connected to 10.84.7.30:41234\n"),
                               rule({"connect", "10.84.7.30:42345"}, "connected to 10.84.7.30:42345\n"),
                               rule({"devices", "-l"}, "List of devices attached\n"
                                                       "10.84.7.30:41234\tdevice\n10.84.7.30:42345\tdevice\n\n")}));
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    std::string code = sessionCodeIn(connector->out());
    auto connectByName = [&](const std::string& n, double* seconds = nullptr) {
        HttpReply reply;
        auto t0 = std::chrono::steady_clock::now();
        inNamespace(pc, [&] { reply = apiPost(8766, "/v2/connect", code, json{{"name", n}}.dump()); });
        if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return reply;
    };
    auto connects = [&] {
        std::vector<std::vector<std::string>> out;
        for (const auto& c : fake.calls())
            if (!c.empty() && c[0] == "connect") out.push_back(c);
        return out;
    };

    for (const char* port : {"41234", "42345"}) {
        // Each start of the responder is a boot of the TV: a new port, the same name.
        auto responder = mdnsResponder(tv, {"--ip", "10.84.7.30", "--connect", name + ":" + port});
        const std::string addr = std::string("10.84.7.30:") + port;
        // Twice in a row: a responder ignores a datagram that repeats the
        // one it had within the last second, so each look-up asks anew.
        for (int again = 0; again < 2; ++again) {
            HttpReply reply = connectByName(name);
            EXPECT_EQ(reply.status, 200) << connector->err();
            EXPECT_EQ(reply.body, R"({"addr":")" + addr + R"(","out":"connected to )" + addr + R"(","serial":")" +
                                      addr + R"(","state":"device"})" "\n")
                << (again ? "right after another look-up" : "");
            EXPECT_EQ(connects().back(), (std::vector<std::string>{"connect", addr}));
        }
    }
    EXPECT_EQ(connects().size(), 4u);
    EXPECT_NE(readText(attackLog).find("sent 1"), std::string::npos) << "the liar never answered";

    // The TV is off: the liar alone answers for its name, and is not believed;
    // a name nobody announces is not announced either.
    const std::string notAnnounced =
        R"({"error":"not announced within 1.5s","hint":"not-announced","out":"","state":""})" "\n";
    for (const std::string& n : {name, std::string("adb-nobody-000000")}) {
        double seconds = 0;
        HttpReply reply = connectByName(n, &seconds);
        EXPECT_EQ(reply.status, 200) << n;
        EXPECT_EQ(reply.body, notAnnounced) << n;
        EXPECT_LT(seconds, 5.0) << n << ": the listen is 1.5 s";
        std::cout << "[ figures  ] not announced after " << seconds << " s\n";
    }
    EXPECT_EQ(connects().size(), 4u) << "no connect to the liar's address";
    EXPECT_TRUE(connector->waitForOutput("adb-nobody-000000 is not announced: turn wireless debugging on again", 5));
}

// The scan on a network crowded by one attacker host (.2) with many
// addresses, or forging sources with a raw socket, beside a real TV (.50)
// whose answers come 0.4 s after the query, once the flood is in. The TV's
// service and its name must be listed as it said them in every case, and
// nothing from an address outside the PC's /24.
struct Entry {
    std::string addr, ip, name, source;
};

struct Crowd {
    const char* kind;                  // the case's name
    const char* attack;                // mdns_attacker.py's attack with --sources
    const char* sources;               // as --sources spells them
    int count;                         // answers from each source
    bool raw;                          // forged, from addresses the attacker does not hold
    std::vector<std::string> held;     // addresses the attacker holds besides .2
    std::vector<Entry> listed;         // what the attacker adds to the result list
};

std::ostream& operator<<(std::ostream& o, const Crowd& c) { return o << c.kind; }

// "head.D" for D from `from` to `to`.
std::vector<std::string> range(const std::string& head, int from, int to) {
    std::vector<std::string> out;
    for (int d = from; d <= to; ++d) out.push_back(head + "." + std::to_string(d));
    return out;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The services "own-service" announces from each address of `ips`, `count` answers each.
std::vector<Entry> ownServices(const std::vector<std::string>& ips, int count) {
    std::vector<Entry> out;
    for (const auto& ip : ips)
        for (int i = 0; i < count; ++i)
            out.push_back({ip + ":" + std::to_string(40000 + i), ip,
                           "atk-" + ip.substr(ip.rfind('.') + 1) + "-" + std::to_string(i), "mdns"});
    return out;
}

// The 32 services "services-32" announces from each address of `ips`.
std::vector<Entry> thirtyTwoServices(const std::vector<std::string>& ips) {
    std::vector<Entry> out;
    for (const auto& ip : ips)
        for (int k = 0; k < 32; ++k)
            out.push_back({ip + ":" + std::to_string(40000 + k), ip,
                           "s" + std::to_string(k) + "-" + ip.substr(ip.rfind('.') + 1), "mdns"});
    return out;
}

// The scan's reply for these entries, in the scan's order: by address, then name, then source.
std::string reply(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.addr, a.name, a.source) < std::tie(b.addr, b.name, b.source);
    });
    std::string out = R"({"devices":[)";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out += (i ? "," : "") + std::string(R"({"addr":")") + e.addr + R"(","ip":")" + e.ip + R"(","name":")" + e.name +
               R"(","source":")" + e.source + R"("})";
    }
    return out + R"(],"subnets":1})" "\n";
}

// How many addresses --sources names.
size_t sourcesIn(const std::string& spec) {
    size_t n = 0;
    for (size_t at = 0; at <= spec.size();) {
        size_t end = std::min(spec.find(',', at), spec.size());
        std::string item = spec.substr(at, end - at);
        size_t dash = item.find('-');
        n += dash == std::string::npos
                 ? 1
                 : size_t(std::stoi(item.substr(dash + 1)) - std::stoi(item.substr(item.rfind('.') + 1, dash)) + 1);
        at = end + 1;
    }
    return n;
}

struct CrowdedNetwork : ScanNetwork, ::testing::WithParamInterface<Crowd> {};

TEST_P(CrowdedNetwork, TheLateTvIsListedAsItSaidAndNothingOutsideThePcsBlocks) {
    const Crowd& crowd = GetParam();
    std::string pc = lan->addHost("pc", {{"br0", "10.80.7.1/24"}});
    localResolver(*lan, pc);
    // Whatever the source, packets reach the connector: what it keeps is its own doing.
    lan->acceptAnySource(pc);
    std::string tv = lan->addHost("tv", {{"br0", "10.80.7.50/24"}});
    std::string bad = lan->addHost("bad", {{"br0", "10.80.7.2/24"}});
    std::vector<std::string> cidrs;
    for (const auto& ip : crowd.held) cidrs.push_back(ip + "/24");
    if (!cidrs.empty()) lan->addAddresses(bad, cidrs);
    ASSERT_TRUE(lan->ok());
    device("tv", "", "10.80.7.50", "", tv);
    auto real = mdnsResponder(tv, {"--ip", "10.80.7.50", "--connect", "adb-tv50:41234", "--late", "0.4"});

    const std::string attackLog = files.str("attacker.log");
    std::vector<std::string> argv{ipCommand(), "netns", "exec", bad, "/usr/bin/python3", MDNS_ATTACKER_PATH,
                                  "--ip", "10.80.7.2", "--attack", crowd.attack, "--sources", crowd.sources,
                                  "--count", std::to_string(crowd.count), "--victim", "10.80.7.50",
                                  "--victim-host", "tv-10-80-7-50.local", "--log", attackLog};
    if (crowd.raw) argv.push_back("--raw");
    Program attacker(argv);
    ASSERT_TRUE(attacker.waitForOutput("ready", 30)) << attacker.out() << attacker.err();

    FakeAdb fake;
    debianAdb(fake);
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    auto [got, seconds, peak] = timedScan(pc, *connector, crowd.kind);

    std::vector<Entry> want = crowd.listed;
    want.push_back({"10.80.7.50:41234", "10.80.7.50", "adb-tv50", "mdns"});
    want.push_back({"10.80.7.50:5555", "10.80.7.50", "", "port"});
    EXPECT_EQ(got.status, 200) << connector->err();
    // Hundreds of entries: the message shows where the lists part.
    const std::string body = reply(want);
    size_t part = std::mismatch(body.begin(), body.end(), got.body.begin(), got.body.end()).first - body.begin();
    EXPECT_TRUE(got.body == body) << "at byte " << part << " wanted\n  ..." << body.substr(part > 200 ? part - 200 : 0, 400)
                                  << "\ngot\n  ..." << got.body.substr(std::min(got.body.size(), part > 200 ? part - 200 : 0), 400);
    EXPECT_LT(seconds, 30.0);
    if (residentSizeMeaningful()) {
        ASSERT_GT(peak, 0) << "no VmHWM for the connector";
        EXPECT_LT(peak, 64 * 1024) << "KiB at the peak";
    }
    // The attack went out whole (the scan's answer may come first on a loaded machine).
    const std::string sent = "sent ";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readText(attackLog).find(sent) == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string log = readText(attackLog);
    size_t at = log.find(sent);
    ASSERT_NE(at, std::string::npos) << "the attack never went out";
    EXPECT_EQ(std::atoi(log.c_str() + at + sent.size()), crowd.count * int(sourcesIn(crowd.sources))) << log;
    EXPECT_FALSE(connector->waitExit(0)) << "still serving: " << connector->err();
}

INSTANTIATE_TEST_SUITE_P(Floods, CrowdedNetwork, ::testing::Values(
    // Tiny datagrams from eight addresses of the attacker's: 256 in all.
    Crowd{"tiny_from_8_addresses", "tiny", "10.80.7.3-10", 32, false, range("10.80.7", 3, 10), {}},
    // 200 addresses with 2 services each: 150 on the PC's /24 are listed,
    // 50 on a /24 the PC does not have are not.
    Crowd{"services_from_200_addresses", "own-service", "10.80.7.60-209,10.80.9.10-59", 2, false,
          joined({range("10.80.7", 60, 209), range("10.80.9", 10, 59)}), ownServices(range("10.80.7", 60, 209), 2)},
    // 16 answers of 32 services, one from each of 16 addresses: 512 services.
    Crowd{"32_services_from_16_addresses", "services-32", "10.80.7.3-18", 1, false, range("10.80.7", 3, 18),
          thirtyTwoServices(range("10.80.7", 3, 18))},
    // 400 forged answers with a service each, from 200 addresses nobody
    // holds, none on the PC's /24.
    Crowd{"forged_from_nobodys_addresses", "own-service", "10.80.8.10-109,172.16.80.10-59,192.168.80.10-59", 2, true,
          {}, {}},
    // 32 tiny answers forged with the TV's own source address.
    Crowd{"forged_from_the_tvs_address", "tiny", "10.80.7.50", 32, true, {}, {}},
    // The TV's service renamed, forged with its source address: listed
    // beside the TV's own, which stays as the TV said it.
    Crowd{"forged_evil_name_for_the_tv", "evil-name", "10.80.7.50", 1, true, {},
          {{"10.80.7.50:41234", "10.80.7.50", "EVIL-tv", "mdns"}}}),
    [](const ::testing::TestParamInfo<Crowd>& info) { return std::string(info.param.kind); });

INSTANTIATE_TEST_SUITE_P(Attacks, HostileNetwork, ::testing::Values(
    Attack{"none", "", ""},
    // Names matched by hash: 128 + 128 packets of unmatched names.
    Attack{"srv-a-names", "", "sent 256"},
    // Names kept once: pointers to a 126-label name.
    Attack{"pointer-names", "", "sent 256"},
    Attack{"ptr-flood", "", "sent 256"},
    // One sender's datagrams cannot spend another's budget.
    Attack{"tiny-first", "", "sent 300"},
    // Only its own address: loopback, 0.0.0.0, broadcast, public, multicast,
    // link-local, the PC and the real device are all dropped.
    Attack{"foreign", R"({"addr":"10.80.7.2:40999","ip":"10.80.7.2","name":"adb-attacker","source":"mdns"},)", "sent 1"},
    // A Cast name for the real device's address, from another host.
    Attack{"cast-spoof", "", "sent 1"},
    // Port 5555 open, and 8008 redirects to a service on the PC's loopback.
    Attack{"redirect", R"({"addr":"10.80.7.2:5555","ip":"10.80.7.2","name":"","source":"port"},)", ""}),
    [](const ::testing::TestParamInfo<Attack>& info) {
        std::string n = info.param.kind;
        for (auto& c : n) if (c == '-') c = '_';
        return n;
    });

// 201 addresses of one attacker with 5555 open whose port 8008 trickles a
// byte every 0.5 s or never answers, or whose reverse names the PC's DNS
// server never answers: each scan still answers within its normal time plus
// the naming deadline (before, 36 s and 18 s), scans at once do not wait
// behind each other's tarpits, and the lookups leave no threads behind. The
// goals themselves (2.7 s, 4 s for 20 at once) are the benchmark's; these
// bounds hold on a loaded machine.
struct SlowLan {
    const char* cast;  // tarpit.py's port 8008
    bool silentDns;    // the PC's resolver asks a server that never answers
};

std::ostream& operator<<(std::ostream& o, const SlowLan& s) { return o << s.cast << (s.silentDns ? "+dns" : ""); }

struct SlowNetwork : ScanNetwork, ::testing::WithParamInterface<SlowLan> {};

TEST_P(SlowNetwork, ScansAnswerInTimeAndLeaveNoThreads) {
    const SlowLan& slow = GetParam();
    std::string pc = lan->addHost("pc", {{"br0", "10.83.7.1/24"}});
    Tarpits tarpits = startTarpits(*lan, "br0", "10.83.7.", 2, 201, slow.cast, slow.silentDns ? "10.83.7.253" : "");
    ASSERT_TRUE(lan->ok());
    if (slow.silentDns)
        resolverAt(*lan, pc, "10.83.7.253");
    else
        localResolver(*lan, pc);
    FakeAdb fake;
    debianAdb(fake);
    auto connector = startConnector(pc, fake.env());
    ASSERT_TRUE(connector);
    std::string code = sessionCodeIn(connector->out());

    std::vector<std::string> addrs;
    for (const auto& ip : tarpits.ips) addrs.push_back(ip + ":5555");
    std::sort(addrs.begin(), addrs.end());
    std::string want = R"({"devices":[)";
    for (const auto& a : addrs)
        want += R"({"addr":")" + a + R"(","ip":")" + a.substr(0, a.find(':')) + R"(","name":"","source":"port"},)";
    want.back() = ']';
    want += R"(,"subnets":1})" "\n";

    auto timedScan = [&] {
        auto t0 = std::chrono::steady_clock::now();
        HttpReply r = scanFrom(pc, code);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.status, 200) << connector->err();
        EXPECT_EQ(r.body, want);
        return took;
    };
    double one = timedScan();
    std::cout << "[ figures  ] one scan " << one << " s\n";
    EXPECT_LT(one, 6.0) << "one scan";

    std::vector<double> took(5);
    std::vector<std::thread> scans;
    for (auto& t : took) scans.emplace_back([&] { t = timedScan(); });
    for (auto& t : scans) t.join();
    for (double t : took) {
        std::cout << "[ figures  ] one of five at once " << t << " s\n";
        EXPECT_LT(t, 12.0) << "one of five scans at once";
    }
    if (underWine()) return;  // Wine's own threads come and go

    inNamespace(pc, [&] {
        for (int i = 0; i < 16; ++i) apiPost(8766, "/v1/hello", code, "");
    });
    // A lookup of the last scans may still hang in the resolver: the
    // baseline is what the connector holds once they have ended.
    const int pid = connector->pid();
    auto settled = [&](long bound) {
        long now = threadsOf(pid);
        for (int i = 0; i < 400 && now > bound; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            now = threadsOf(pid);
        }
        return now;
    };
    const long baseline = threadsOf(pid);
    ASSERT_GT(baseline, 0);
    std::atomic<bool> scanning{true};
    std::atomic<long> peak{0};
    std::thread watch([&] {
        while (scanning) {
            peak = std::max(peak.load(), threadsOf(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    timedScan();
    scanning = false;
    watch.join();
    // The scan's own: two mDNS tasks, its Cast probes' thread, and the
    // shared lookup threads (8), with room to spare; before, about 112.
    EXPECT_LE(peak.load(), baseline + 20) << "threads during one scan";
    EXPECT_LE(settled(baseline), baseline) << "threads left behind";
}

INSTANTIATE_TEST_SUITE_P(Tarpits, SlowNetwork,
                         ::testing::Values(SlowLan{"trickle", false}, SlowLan{"silent", false},
                                           SlowLan{"closed", true}),
                         [](const ::testing::TestParamInfo<SlowLan>& info) {
                             return std::string(info.param.cast) + (info.param.silentDns ? "_silent_dns" : "");
                         });

} // namespace
