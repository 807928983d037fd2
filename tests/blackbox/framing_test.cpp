// Request framing as the server reads it, from raw bytes: what is refused
// with 400, what never reaches the guard, and replies that survive a large body.
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/process.h"

#include <cstdio>
#include <optional>
#include <random>
#include <thread>

#include <unistd.h>

using namespace testing_support;

namespace {

class Framing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        c = new Connector;
        c->fake.setRules(nlohmann::json::array());
        started.emplace(c->start());
    }
    // A failure in SetUpTestSuite would skip the tests, not fail them.
    void SetUp() override { ASSERT_TRUE(*started); }
    static void TearDownTestSuite() {
        delete c;
        c = nullptr;
    }
    static std::string host() { return "127.0.0.1:" + std::to_string(c->port); }
    static std::string page() {
        return "Origin: http://localhost:8765\r\nX-Korvane-Pro: 1\r\nX-Korvane-Session: " + c->code + "\r\n";
    }
    static Connector* c;
    static inline std::optional<::testing::AssertionResult> started;
};
Connector* Framing::c = nullptr;

TEST_F(Framing, MalformedFramingIs400AndCloses) {
    struct Case { std::string request; const char* why; } cases[] = {
        {"POST /v2/mdns HTTP/1.1\r\nHost: H\r\nTransfer-Encoding: gzip\r\n\r\n", "last coding not chunked"},
        {"POST /v2/mdns HTTP/1.1\r\nHost: H\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
         "chunked, then another"},
        {"GET /v1/hello HTTP/1.1\r\nHost: H\r\nHost: H\r\n\r\n", "two Host fields"},
        {"POST /v2/mdns HTTP/1.1\r\nHost: H\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
         "a chunk size that is no number"},
    };
    for (const auto& k : cases) {
        std::string text = k.request;
        for (size_t at; (at = text.find("Host: H\r\n")) != std::string::npos;)
            text.replace(at, 9, "Host: " + host() + "\r\n" + (text.find("POST") == 0 ? page() : ""));
        HttpConnection conn(c->port);
        ASSERT_TRUE(conn.send(text));
        HttpReply r = conn.read(5);
        EXPECT_EQ(r.status, 400) << k.why;
        EXPECT_TRUE(conn.closedWithin(2)) << k.why;
    }
    EXPECT_TRUE(c->adbCalls().size() <= 2) << "nothing beyond start-up ran adb";
}

TEST_F(Framing, TrailerFieldsNeverReachTheGuard) {
    // Origin, marker and session only in the trailer: the guard must not see them.
    std::string body = "2\r\n{}\r\n0\r\nOrigin: http://localhost:8765\r\nX-Korvane-Pro: 1\r\nX-Korvane-Session: " +
                       c->code + "\r\n\r\n";
    HttpConnection conn(c->port);
    ASSERT_TRUE(conn.send("POST /v2/mdns HTTP/1.1\r\nHost: " + host() +
                          "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + body));
    HttpReply r = conn.read(5);
    EXPECT_EQ(r.status, 403);
    for (const auto& call : c->adbCalls()) EXPECT_NE(call, (std::vector<std::string>{"mdns", "services"}));
}

TEST_F(Framing, AbsoluteFormTargetIsReadAsItsPath) {
    HttpConnection conn(c->port);
    ASSERT_TRUE(conn.send("GET http://" + host() + "/v1/hello HTTP/1.1\r\nHost: " + host() + "\r\n" + page() +
                          "\r\n"));
    HttpReply r = conn.read(5);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"authenticated\":true"), std::string::npos) << r.body;
}

TEST_F(Framing, AReplySurvivesABodyOverOneMebibyte) {
    // The client writes its whole body before it reads; the reply must still
    // arrive, and the body must not be cut off by a reset.
    std::string body = "{\"serial\":\"a b\",\"pad\":\"" + std::string(24 << 20, 'x') + "\"}";
    HttpConnection conn(c->port);
    std::string head = "POST /v2/reboot HTTP/1.1\r\nHost: " + host() + "\r\n" + page() +
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    ASSERT_TRUE(conn.send(head + body)) << "the server reset the connection while the body was coming";
    HttpReply r = conn.read(10);
    EXPECT_EQ(r.status, 400) << "the first MiB holds no valid JSON object";
    EXPECT_EQ(r.body, "{\"error\":\"bad json\"}\n");
}

} // namespace

namespace {

// With its threads capped, the program cannot start one for each of 400
// shells at once: those requests get 503, and the program serves on. The cap
// is the process limit of an unprivileged user (root has none), which counts
// threads and the adb runs alike, for all processes of that user: each run
// takes a user id of its own, which no other process has.
// 400 three-second shells at once to the program started under `limit` (a
// command that runs the rest of its arguments): every request is answered,
// with its shell's output or 503, and the program serves on.
void floodUnder(const std::vector<std::string>& limit, const std::string& what) {
    FakeAdb fake;
    fake.setRules(nlohmann::json::array({{{"args", {"-s", "tv:5555", "shell", "wait"}}, {"steps", {{{"sleep", 3}}}}}}));
    int port = freePort();
    // An unprivileged user may not reach the build folder: copies it can run.
    TempDir bin;
    fs::permissions(bin.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(connectorPath(), bin.path / "connector");
    fs::copy_file(fakeAdbPath(), bin.path / "adb");
    std::vector<std::string> argv = limit;
    for (const std::string& a : {bin.str("connector"), std::string("-adb"), bin.str("adb"), std::string("-no-browser"),
                                 std::string("-port"), std::to_string(port)})
        argv.push_back(a);
    Program p(argv, fake.env());
    ASSERT_TRUE(p.waitForOutput("Gotowe:", 20)) << p.out() << p.err();
    std::string code = sessionCodeIn(p.out());
    std::vector<int> statuses(400);
    std::vector<std::thread> clients;
    for (int i = 0; i < 400; ++i)
        clients.emplace_back([&, i] {
            try {
                statuses[i] = apiPost(port, "/v2/shell", code, R"({"serial":"tv:5555","cmd":"wait"})").status;
            } catch (const std::exception&) {
                statuses[i] = -1;  // refused or reset: not answered
            }
        });
    for (auto& t : clients) t.join();
    int ok = 0, busy = 0;
    for (int s : statuses) {
        if (s == 200) ++ok;
        if (s == 503) ++busy;
    }
    std::printf("400 shells with %s: %d answered 200, %d answered 503\n", what.c_str(), ok, busy);
    EXPECT_EQ(ok + busy, 400) << "every request is answered, with its shell's output or 503";
    EXPECT_GT(busy, 0) << "the cap was not reached; the test shows nothing";
    EXPECT_GT(ok, 0);
    ASSERT_FALSE(p.waitExit(0.1).has_value()) << "the program ended: " << p.err();
    EXPECT_EQ(apiPost(port, "/v2/shell", code, R"({"serial":"tv:5555","cmd":"wait"})").status, 200)
        << "serves on once threads are free";
}

// Why the program cannot be capped here; empty when it can.
std::string cannotCap(bool asAnotherUser) {
    if (underWine()) return "a Linux limit does not reach a Windows program under Wine";
    if (::access("/usr/bin/prlimit", X_OK) != 0) return "no /usr/bin/prlimit (util-linux) to set the limit";
    if (!asAnotherUser) return "";
    if (::access("/usr/bin/setpriv", X_OK) != 0) return "no /usr/bin/setpriv (util-linux) to run as another user";
    if (::geteuid() != 0) return "only root may run the program as another user, and its own user's limit counts "
                                 "its other processes too";
    return "";
}

// A user id that no process on this machine has, and no account.
unsigned unusedUserId() {
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<unsigned> ids(1u << 24, 1u << 30);
    for (;;) {
        unsigned id = ids(pick);
        bool taken = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string status = readText(entry.path() / "status");
            size_t at = status.find("\nUid:\t");
            if (at != std::string::npos && std::stoul(status.substr(at + 6)) == id) taken = true;
        }
        if (!taken && readText("/etc/passwd").find(":" + std::to_string(id) + ":") == std::string::npos) return id;
    }
}

TEST(Exhaustion, NoThreadForARequestIs503AndTheProgramServesOn) {
    if (std::string why = cannotCap(true); !why.empty()) GTEST_SKIP() << "cannot cap the program's threads: " << why;
    std::string id = std::to_string(unusedUserId());
    floodUnder({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", "/usr/bin/prlimit",
                "--nproc=120", "--"},
               "120 processes and threads allowed");
}

// Under an address-space cap the thread stacks run out first, and memory
// with them: an allocation may fail anywhere, also in a destructor. Several
// rounds, since where it fails differs from run to run.
TEST(Exhaustion, NoMemoryForARequestIs503AndTheProgramServesOn) {
    if (std::string why = cannotCap(false); !why.empty()) GTEST_SKIP() << "cannot cap the program's memory: " << why;
    for (int round = 0; round < 3 && !HasFailure(); ++round)
        floodUnder({"/usr/bin/prlimit", "--as=3221225472", "--"}, "3 GiB of address space");
}

} // namespace
