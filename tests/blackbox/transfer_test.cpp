// The file routes through the running program, with the fake adb in adb's
// place: the bytes that reach "the device" and come back are the page's, a
// refused or broken upload leaves nothing in the uploads folder and runs
// nothing, and so does a page or a connector that goes away half way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

#include "support/data_folder.h"
#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const std::string kSerial = "192.168.1.20:5555";
const std::string kListing = "List of devices attached\n" + kSerial + "      device product:p model:TV device:d\n\n";

std::string noise(size_t size, bool apk = false) {
    std::mt19937 rng{static_cast<unsigned>(size)};
    std::string s(size, '\0');
    for (auto& c : s) c = char(rng());
    if (apk && size >= 4) s.replace(0, 4, std::string("PK\x03\x04", 4));
    return s;
}

std::string encoded(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

struct Transfers : ::testing::Test {
    TempDir root;
    LocalAppData local = polishLocalAppData(root);
    Connector c;

    void SetUp() override {
        ASSERT_FALSE(local.text.empty()) << "under Wine, source tests/wine/start.sh first";
        c.fake.setRules(json::array());
    }
    void start() {
        EnvList env;
        if (local.setByTest) env.emplace_back("LOCALAPPDATA", local.text);
        ASSERT_TRUE(c.start({}, env));
    }
    fs::path uploads() const { return local.folder / "KorvanePro" / "uploads"; }
    // This connector's files in the folder; under Wine the folder is shared
    // by every test, and each connector's files carry its port.
    size_t filesLeft() const {
        std::error_code ec;
        size_t n = 0;
        std::string mine = "transfer-" + std::to_string(c.port) + "-";
        for (const auto& e : fs::directory_iterator(uploads(), ec))
            if (e.path().filename().string().starts_with(mine)) ++n;
        return n;
    }
    // Files go once the reply is out, or once the connection is seen gone.
    bool noneLeftWithin(double seconds) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (filesLeft() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return filesLeft() == 0;
    }
    std::string kept(const std::string& name) const { return native(root.path / name); }
    std::string keptText(const std::string& name) const { return readText(root.path / name); }
    void rules(json more) {
        more.push_back(rule({"devices", "-l"}, kListing));
        c.fake.setRules(more);
    }
    std::string head(const std::string& method, const std::string& target, std::optional<size_t> length,
                     const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c.port) + "\r\n";
        for (const auto& [k, v] : pageHeaders(c.code)) text += k + ": " + v + "\r\n";
        for (const auto& [k, v] : extra) text += k + ": " + v + "\r\n";
        if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
        return text + "\r\n";
    }
    HttpReply send(const std::string& method, const std::string& target, const std::string& body) {
        HttpConnection conn(c.port);
        EXPECT_TRUE(conn.send(head(method, target, body.size()) + body));
        return conn.read(120);
    }
    HttpReply get(const std::string& target) { return send("GET", target, ""); }
    bool ranAdb(const std::string& command) const {
        for (const auto& call : c.adbCalls())
            for (const auto& a : call)
                if (a == command) return true;
        return false;
    }
    static std::string installTarget() { return "/v2/install?serial=" + encoded(kSerial); }
    static std::string pushTarget(const std::string& path) {
        return "/v2/push?serial=" + encoded(kSerial) + "&path=" + encoded(path);
    }
    static std::string pullTarget(const std::string& path) {
        return "/v2/pull?serial=" + encoded(kSerial) + "&path=" + encoded(path);
    }
};

TEST_F(Transfers, BytesArriveAndComeBackAsThePageSentThem) {
    rules(json::array({
        {{"args", {"-s", kSerial, "install", "-r"}}, {"prefix", true},
         {"steps", {{{"keep", 4}, {"to", kept("installed.apk")}}, {{"out", "Performing Streamed Install\nSuccess\n"}}}}},
        {{"args", {"-s", kSerial, "push"}}, {"prefix", true},
         {"steps", {{{"keep", 3}, {"to", kept("pushed.bin")}}, {{"out", "F: 1 file pushed, 0 skipped.\n"}}}}},
        {{"args", {"-s", kSerial, "pull"}}, {"prefix", true},
         {"steps", {{{"fill", 4}, {"from", kept("device.bin")}}, {{"out", "/sdcard/f: 1 file pulled, 0 skipped.\n"}}}}},
    }));
    start();
    struct Case {
        size_t size;
        const char* why;
    } cases[] = {{0, "an empty file"}, {7, "a few bytes"}, {size_t(64) << 20, "64 MiB"}};
    for (const auto& k : cases) {
        std::string bytes = noise(k.size);
        auto pushed = send("POST", pushTarget("/sdcard/Download/ż ó.bin"), bytes);
        EXPECT_EQ(pushed.status, 200) << k.why << pushed.body;
        EXPECT_EQ(json::parse(pushed.body, nullptr, false).value("out", ""), "F: 1 file pushed, 0 skipped.\n") << k.why;
        EXPECT_TRUE(keptText("pushed.bin") == bytes) << k.why;

        writeText(root.path / "device.bin", bytes);
        auto pulled = get(pullTarget("/sdcard/Download/ż ó.bin"));
        EXPECT_EQ(pulled.status, 200) << k.why;
        EXPECT_EQ(pulled.header("content-type").value_or(""), "application/octet-stream") << k.why;
        EXPECT_EQ(pulled.header("content-length").value_or(""), std::to_string(k.size)) << k.why;
        EXPECT_TRUE(pulled.body == bytes) << k.why << ": " << pulled.body.size() << " bytes came back";

        if (k.size >= 4) {
            std::string apk = noise(k.size, true);
            auto installed = send("POST", installTarget(), apk);
            EXPECT_EQ(installed.status, 200) << k.why << installed.body;
            EXPECT_TRUE(keptText("installed.apk") == apk) << k.why;
        }
        EXPECT_TRUE(noneLeftWithin(10)) << k.why;
    }
    // The device path travels as one argument, decoded; the upload is a
    // file of ours, named as adb installs it.
    bool sawPush = false, sawInstall = false;
    for (const auto& call : c.adbCalls()) {
        if (call.size() == 5 && call[2] == "push") {
            sawPush = true;
            EXPECT_EQ(call[4], "/sdcard/Download/ż ó.bin");
            EXPECT_NE(call[3].find("transfer-" + std::to_string(c.port) + "-"), std::string::npos) << call[3];
        }
        if (call.size() == 5 && call[2] == "install") {
            sawInstall = true;
            EXPECT_EQ(call[3], "-r");
            EXPECT_TRUE(call[4].ends_with(".apk")) << call[4];
        }
    }
    EXPECT_TRUE(sawPush && sawInstall);
    std::string out = c.program->out();
    EXPECT_NE(out.find("Wysyłam plik (64.0 MiB) na " + kSerial + ":/sdcard/Download/ż ó.bin / Sending a file (64.0 MiB)"),
              std::string::npos) << out;
    EXPECT_NE(out.find("] Wysłano plik na " + kSerial + ":/sdcard/Download/ż ó.bin ("), std::string::npos) << out;
    EXPECT_NE(out.find("] Pobrano /sdcard/Download/ż ó.bin z " + kSerial + " (64.0 MiB, "), std::string::npos) << out;
    EXPECT_NE(out.find("] Instaluję aplikację (7 bytes) na " + kSerial), std::string::npos) << out;
    EXPECT_NE(out.find("] Zainstalowano na " + kSerial + " ("), std::string::npos) << out;
}

TEST_F(Transfers, FailuresAreJsonWithTheirHintAndLostOnlyWhenTheDeviceIsGone) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    writeText(root.path / "screen.png", png);
    rules(json::array({
        {{"args", {"-s", kSerial, "exec-out", "screencap", "-p"}}, {"steps", {{{"cat", kept("screen.png")}}}}},
        {{"args", {"-s", "gone:5555", "exec-out", "screencap", "-p"}},
         {"steps", {{{"err", "error: device 'gone:5555' not found\n"}}}}, {"exit", 255}},
        {{"args", {"-s", "words:5555", "exec-out", "screencap", "-p"}},
         {"steps", {{{"out", "/system/bin/sh: screencap: inaccessible or not found\n"}}}}},
        {{"args", {"-s", kSerial, "pull", "/sdcard/none"}}, {"prefix", true},
         {"steps", {{{"out", "adb: error: failed to stat remote object '/sdcard/none': No such file or directory\n"}}}},
         {"exit", 1}},
        {{"args", {"-s", kSerial, "install", "-r"}}, {"prefix", true},
         {"steps", {{{"out", "Performing Streamed Install\n"}},
                    {{"err", "adb: failed to install x.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"}}}},
         {"exit", 1}},
        {{"args", {"-s", "gone:5555", "install", "-r"}}, {"prefix", true},
         {"steps", {{{"out", "Performing Streamed Install\n"}}, {{"err", "adb: failed to install x.apk: "}}}}, {"exit", 1}},
    }));
    start();
    auto shot = get("/v2/screenshot?serial=" + encoded(kSerial));
    EXPECT_EQ(shot.status, 200);
    EXPECT_EQ(shot.header("content-type").value_or(""), "image/png");
    EXPECT_EQ(shot.header("x-content-type-options").value_or(""), "nosniff");
    EXPECT_TRUE(shot.body == png);

    struct Case {
        HttpReply reply;
        int status;
        const char* hint;
        bool lost;
        const char* why;
    } cases[] = {
        {get("/v2/screenshot?serial=gone:5555"), 502, "not-found", true, "adb no longer knows the device"},
        {get("/v2/screenshot?serial=words:5555"), 502, "not-found", true,
         "words on standard output with exit 0 are no image; the list has no such device"},
        {get(pullTarget("/sdcard/none")), 200, "other", false, "no such file: the device is still there"},
        {send("POST", installTarget(), noise(64, true)), 200, "downgrade", false, "the package manager said no"},
        {send("POST", "/v2/install?serial=gone:5555", noise(64, true)), 502, "not-found", true,
         "cut short without a reason"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.reply.status, k.status) << k.why << k.reply.body;
        EXPECT_EQ(k.reply.header("content-type").value_or(""), "application/json; charset=utf-8") << k.why;
        auto body = json::parse(k.reply.body, nullptr, false);
        EXPECT_TRUE(body.contains("error")) << k.why;
        EXPECT_EQ(body.value("hint", ""), k.hint) << k.why << k.reply.body;
        EXPECT_EQ(body.value("lost", false), k.lost) << k.why;
    }
    EXPECT_TRUE(noneLeftWithin(10));
    std::string out = c.program->out();
    EXPECT_NE(out.find("] Zrzut ekranu " + kSerial + " (16 bytes, "), std::string::npos) << out;
    EXPECT_NE(out.find("] Instalacja na " + kSerial + " nie udała się po "), std::string::npos) << out;
}

TEST_F(Transfers, RefusedUploadsRunNothingAndLeaveNothing) {
    rules(json::array());
    start();
    struct Case {
        std::string request;
        int status;
        const char* hint;
        const char* why;
    } cases[] = {
        {head("POST", installTarget(), std::nullopt, {{"Transfer-Encoding", "chunked"}}) + "4\r\nPK\x03\x04\r\n0\r\n\r\n",
         411, "", "a chunked body has no length to check"},
        {head("POST", installTarget(), std::nullopt), 411, "", "no Content-Length"},
        {head("POST", installTarget(), (size_t(4) << 30) + 1), 413, "", "4 GiB + 1"},
        {head("POST", pushTarget(std::string("/sdcard/a\0b", 11)), 3) + "abc", 400, "", "a NUL in the path"},
        {head("POST", pushTarget("-rf"), 3) + "abc", 400, "", "a leading -"},
        {head("POST", pushTarget("sdcard/a"), 3) + "abc", 400, "", "a relative path"},
        {head("POST", pushTarget("/" + std::string(1024, 'a')), 3) + "abc", 400, "", "1025 bytes"},
        {head("POST", "/v2/install?serial=a%20b", 4) + "PK\x03\x04", 400, "", "a bad serial"},
        {head("POST", installTarget(), 6) + "MZ\x90\x01\x02\x03", 400, "not-apk", "a Windows program is no app"},
        {head("POST", installTarget(), 2) + "PK", 400, "not-apk", "too short for an app"},
        {head("GET", installTarget(), std::nullopt), 405, "", "an upload is a POST"},
    };
    for (const auto& k : cases) {
        HttpConnection conn(c.port);
        conn.send(k.request);
        auto r = conn.read(30);
        EXPECT_EQ(r.status, k.status) << k.why << r.body;
        auto body = json::parse(r.body, nullptr, false);
        EXPECT_TRUE(body.contains("error")) << k.why << r.body;
        EXPECT_EQ(body.value("hint", ""), k.hint) << k.why;
        EXPECT_EQ(r.header("access-control-allow-origin").value_or(""), "http://localhost:8765") << k.why;
        EXPECT_EQ(filesLeft(), 0u) << k.why;
    }
    // Without the session code nothing of the body is read, nor stored.
    HttpConnection conn(c.port);
    std::string noCode = "POST " + installTarget() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c.port) +
                         "\r\nOrigin: http://localhost:8765\r\nX-Korvane-Pro: 1\r\nContent-Length: 4\r\n\r\nPK\x03\x04";
    conn.send(noCode);
    EXPECT_EQ(conn.read(30).status, 401);
    EXPECT_EQ(filesLeft(), 0u);
    EXPECT_FALSE(ranAdb("install"));
    EXPECT_FALSE(ranAdb("push"));
}

TEST_F(Transfers, AnUploadCutShortOrTooLongIsTakenForWhatItSaid) {
    rules(json::array({{{"args", {"-s", kSerial, "push"}}, {"prefix", true},
                        {"steps", {{{"keep", 3}, {"to", kept("pushed.bin")}}}}}}));
    start();
    {
        // The page stops sending half way and goes.
        HttpConnection conn(c.port);
        conn.send(head("POST", pushTarget("/sdcard/big.bin"), size_t(1) << 20) + noise(100000));
        EXPECT_TRUE(c.program->waitForOutput("] Wysyłam plik (1.0 MiB)", 30));
        EXPECT_EQ(filesLeft(), 1u) << "the upload is on its way";
    }
    EXPECT_TRUE(c.program->waitForOutput("] Wysyłanie na " + kSerial + " przerwane po ", 30)) << c.program->out();
    EXPECT_TRUE(noneLeftWithin(10));
    EXPECT_FALSE(ranAdb("push")) << "no run starts for half a file";

    // Bytes past the length belong to the next request: the file holds the
    // length's bytes, and the rest is answered as a request of its own.
    HttpConnection conn(c.port);
    conn.send(head("POST", pushTarget("/sdcard/ten.bin"), 10) + "0123456789GARBAGE\r\n\r\n");
    auto first = conn.read(30);
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(keptText("pushed.bin"), "0123456789");
    EXPECT_EQ(conn.read(30).status, 400);
    EXPECT_TRUE(noneLeftWithin(10));
}

TEST_F(Transfers, TwoUploadsAtOnceAndAThirdIsBusy) {
    rules(json::array({{{"args", {"-s", kSerial, "push"}}, {"prefix", true}, {"steps", json::array()}}}));
    start();
    std::string part = noise(1000);
    HttpConnection one(c.port), two(c.port), three(c.port);
    one.send(head("POST", pushTarget("/sdcard/1"), 2000) + part);
    two.send(head("POST", pushTarget("/sdcard/2"), 2000) + part);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (filesLeft() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(filesLeft(), 2u);
    three.send(head("POST", pushTarget("/sdcard/3"), 2000) + part + part);
    auto busy = three.read(30);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "{\"error\":\"busy, try again\"}\n");
    one.send(part);
    two.send(part);
    EXPECT_EQ(one.read(30).status, 200);
    EXPECT_EQ(two.read(30).status, 200);
    EXPECT_TRUE(noneLeftWithin(10));
}

TEST_F(Transfers, APageThatGoesAwayEndsItsRunAndItsFile) {
    rules(json::array({{{"args", {"-s", kSerial, "install", "-r"}}, {"prefix", true},
                        {"steps", {{{"keep", 4}, {"to", kept("installed.apk")}}, {{"sleep", 90}}}}}}));
    start();
    auto started = std::chrono::steady_clock::now();
    {
        HttpConnection conn(c.port);
        conn.send(head("POST", installTarget(), 8) + std::string("PK\x03\x04\x01\x02\x03\x04", 8));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(root.path / "installed.apk") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(root.path / "installed.apk")) << "the install began";
    }
    EXPECT_TRUE(c.program->waitForOutput("] Instalacja na " + kSerial + " nie udała się po ", 60)) << c.program->out();
    EXPECT_NE(c.program->out().find("failed after"), std::string::npos);
    EXPECT_NE(c.program->out().find(": cancelled\n"), std::string::npos) << c.program->out();
    EXPECT_TRUE(noneLeftWithin(10));
    // The run was ended, not waited for: its own sleep is 90 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(75));
}

TEST_F(Transfers, AStopOrACrashLeavesNothingBehind) {
    fs::create_directories(uploads());
    int port = c.port;
    writeText(uploads() / ("transfer-" + std::to_string(port) + "-1-1.apk"), "left by a crash");
    writeText(uploads() / "transfer-1-1-1.apk", "another connector's");
    rules(json::array());
    start();
    if (c.port == port) {
        EXPECT_FALSE(fs::exists(uploads() / ("transfer-" + std::to_string(port) + "-1-1.apk")));
    }
    EXPECT_TRUE(fs::exists(uploads() / "transfer-1-1-1.apk")) << "the files of another port are not ours";
    fs::remove(uploads() / "transfer-1-1-1.apk");

    HttpConnection conn(c.port);
    conn.send(head("POST", pushTarget("/sdcard/big.bin"), size_t(1) << 20) + noise(1000));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (filesLeft() < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(filesLeft(), 1u);
    c.program->signal(SIGINT);
    EXPECT_EQ(c.program->waitExit(60), 0);
    EXPECT_EQ(filesLeft(), 0u);
}

// A data folder on a small disk of its own.
TEST(TransfersOnAFullDisk, AnUploadThatDoesNotFitIsRefusedAtOnce) {
    if (underWine()) GTEST_SKIP() << "the Wine prefix's data folder is shared; the Linux run covers it";
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir root;
    fs::path local = root.path / "Local";
    fs::create_directories(local);
    ASSERT_EQ(::mount("tmpfs", local.c_str(), "tmpfs", 0, "size=16m"), 0) << "mount: " << std::strerror(errno);
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{local};
    Connector c;
    c.fake.setRules(json::array());
    ASSERT_TRUE(c.start({}, {{"LOCALAPPDATA", local.string()}}));
    HttpConnection conn(c.port);
    std::string text = "POST /v2/push?serial=tv&path=%2Fsdcard%2Fa HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(c.port) + "\r\n";
    for (const auto& [k, v] : pageHeaders(c.code)) text += k + ": " + v + "\r\n";
    conn.send(text + "Content-Length: 1048576\r\nExpect: 100-continue\r\n\r\n");
    auto r = conn.read(30);
    EXPECT_EQ(r.status, 507) << r.body;
    EXPECT_NE(r.body.find("not enough free space on this computer"), std::string::npos) << r.body;
    size_t files = 0;
    std::error_code ec;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(local / "KorvanePro" / "uploads", ec)) ++files;
    EXPECT_EQ(files, 0u);
}

} // namespace
