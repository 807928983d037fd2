// Memory under the loads that a page or a local program can make: a console
// that nobody reads, bodies that stall, shells that flood, replies that
// nobody reads, many kept-alive connections. Each case checks what the
// program does (that fails without the bound too); the resident sizes are
// bounds with wide margins, checked only in a build without a sanitizer,
// whose shadow memory and quarantine would swamp them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/http_client.h"
#include "support/process.h"

extern char** environ;

using namespace testing_support;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// The number of a field of /proc/PID/status (VmRSS in KiB, Threads); -1 when there is none.
long statusField(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}
long statusMiB(int pid, const std::string& field) {
    long kib = statusField(pid, field);
    return kib < 0 ? -1 : kib / 1024;
}

// A resident size against its bound; only printed under a sanitizer.
void expectBelow(long mib, long bound, const std::string& what) {
    std::printf("%s: %ld MiB (bound %ld MiB)\n", what.c_str(), mib, bound);
    if (kSanitized) return;
    EXPECT_GT(mib, 0) << what;
    EXPECT_LT(mib, bound) << what;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Room for a thousand connections in this process and in the program it starts.
void allowManyDescriptors() {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &lim);
}

// A plain blocking socket to the program, for replies too large to keep.
class RawConnection {
public:
    explicit RawConnection(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;

    bool send(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }

    // Up to `max` bytes that arrive within `seconds`; empty at the end of the stream.
    std::string receive(double seconds, size_t max = 1 << 20) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(seconds * 1000)) <= 0) {
            timedOut = true;
            return "";
        }
        std::string buf(max, '\0');
        ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        buf.resize(n > 0 ? size_t(n) : 0);
        if (n <= 0) ended = true;
        return buf;
    }

    int localPort() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
        return ntohs(a.sin_port);
    }

    bool timedOut = false;
    bool ended = false;

private:
    int fd_ = -1;
};

// Whether the program's side of a loopback connection to `clientPort` is
// still established (/proc/net/tcp): once it closes, the bytes it queued
// still reach the client, which sees the end only after them.
bool serverSideOpen(int serverPort, int clientPort) {
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", serverPort);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", clientPort);
    std::ifstream in("/proc/net/tcp");
    for (std::string line; std::getline(in, line);)
        if (line.find(std::string(local) + " " + remote + " 01 ") != std::string::npos) return true;
    return false;
}

// One reply read as it comes, keeping only its head and both ends of its body.
struct StreamedReply {
    int status = 0;
    size_t length = 0;    // Content-Length
    size_t received = 0;  // body bytes that came
    std::string start;    // the first 256 bytes of the body
    std::string end;      // the last 8
    bool ended = false;   // the connection ended
};

StreamedReply readStreamed(RawConnection& conn, double seconds) {
    StreamedReply r;
    std::string head;
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    auto left = [&] { return std::max(0.0, std::chrono::duration<double>(until - Clock::now()).count()); };
    size_t headEnd;
    while ((headEnd = head.find("\r\n\r\n")) == std::string::npos) {
        std::string more = conn.receive(left());
        if (more.empty()) {
            r.ended = conn.ended;
            return r;
        }
        head += more;
    }
    r.status = std::atoi(head.c_str() + 9);
    std::string lower = head.substr(0, headEnd);
    for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    size_t cl = lower.find("content-length: ");
    if (cl != std::string::npos) r.length = std::stoull(lower.substr(cl + 16));
    auto take = [&](const std::string& data) {
        r.received += data.size();
        if (r.start.size() < 256) r.start += data.substr(0, 256 - r.start.size());
        r.end = (r.end + data.substr(data.size() > 8 ? data.size() - 8 : 0));
        r.end = r.end.substr(r.end.size() > 8 ? r.end.size() - 8 : 0);
    };
    take(head.substr(headEnd + 4));
    while (r.received < r.length) {
        std::string more = conn.receive(left());
        if (more.empty()) break;
        take(more);
    }
    r.ended = conn.ended;
    return r;
}

std::string shellRequest(int port, const std::string& code, const std::string& cmd) {
    std::string body = json{{"serial", "tv:5555"}, {"cmd", cmd}}.dump();
    auto headers = pageHeaders(code);
    headers.emplace_back("Content-Type", "application/json");
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    return requestText(port, {"POST", "/v2/shell", std::nullopt, headers, body});
}

// A shell whose adb prints 64 MiB of NUL bytes, each escaped to six in the
// reply, and ends `linger` seconds later.
json floodRule(double linger = 0) {
    return json::array(
        {{{"args", {"-s", "tv:5555", "shell", "flood"}}, {"steps", {{{"zeros", 64 << 20}}, {{"sleep", linger}}}}}});
}

// The program with its standard output on a pipe that the test reads only when
// it chooses: a paused terminal, a Windows console in selection mode.
class PipedConnector {
public:
    FakeAdb fake;
    int port = freePort();
    std::string code;
    std::string seen;  // what the test has read from the pipe
    int pid = -1;

    void start() {
        fake.setRules(json::array());
        for (int attempt = 0; attempt < 3; ++attempt) {
            spawn();
            if (readUntil("Gotowe: http://127.0.0.1:", 20)) {
                code = sessionCodeIn(seen);
                return;
            }
            ASSERT_NE(seen.find(" jest zajęty"), std::string::npos) << seen;
            stop();
            port = freePort();
        }
        FAIL() << "no free port after three tries";
    }

    // Reads the pipe until `needle` has come.
    bool readUntil(const std::string& needle, double seconds) { return readPipeUntil(pipe_, seen, needle, seconds); }

    ~PipedConnector() { stop(); }

private:
    void spawn() {
        seen.clear();
        PipedChild child = spawnWithStdoutPipe(
            {connectorPath(), "-adb", fakeAdbPath(), "-no-browser", "-port", std::to_string(port)}, fake.env());
        pid = child.pid;
        pipe_ = child.out;
        ASSERT_GT(pid, 0) << "cannot start " << connectorPath();
    }

    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (pipe_ >= 0) ::close(pipe_);
        pipe_ = -1;
    }

    int pipe_ = -1;
};

constexpr int kLoadConnections = 2000;
constexpr double kLoadSeconds = 20;

struct Memory : ::testing::Test {
    void SetUp() override {
        if (underWine()) GTEST_SKIP() << "the resident size and the console of a Windows program under Wine are Wine's";
    }
};

// 20000 refused requests (2000 under a sanitizer, still 30 MB of lines), each
// with a 15 kB Origin that the console line quotes: the queue of a console
// that does not move holds at most its bound, and once it moves one line
// tells how many lines it missed.
TEST_F(Memory, AConsoleThatNobodyReadsHoldsABoundedQueue) {
    const int perClient = kSanitized ? 500 : 5000;
    PipedConnector c;
    ASSERT_NO_FATAL_FAILURE(c.start());
    long startRss = statusMiB(c.pid, "VmRSS");
    const std::string origin = "http://" + std::string(15000, 'a') + ".example";
    const std::string request =
        requestText(c.port, {"GET", "/v2/devices", std::nullopt, {{"Origin", origin}, {"X-Korvane-Pro", "1"}}});
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&] {
            HttpConnection conn(c.port);
            for (int i = 0; i < perClient; ++i) {
                if (!conn.send(request)) return;
                if (conn.read(30).status != 403) return;
                ++refused;
            }
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(refused.load(), 4 * perClient) << "a request never waits for the console";
    long rss = statusMiB(c.pid, "VmRSS");
    std::printf("resident at start: %ld MiB\n", startRss);
    expectBelow(rss, 128, "resident after " + std::to_string(4 * perClient) + " lines to a console that nobody reads");

    // The console moves again: the lines it missed are counted, then new ones come.
    ASSERT_TRUE(c.readUntil(" / Console lines dropped: ", 60)) << c.seen.substr(c.seen.size() - 300);
    ASSERT_TRUE(http(c.port, {"GET", "/v2/devices", std::nullopt, {{"Origin", "http://after.example"}}}).status == 403);
    ASSERT_TRUE(c.readUntil("\"http://after.example\"", 30));
    const std::string label = "] Pominięto wierszy konsoli: ";
    size_t dropped = c.seen.find(label);
    ASSERT_NE(dropped, std::string::npos);
    EXPECT_LT(dropped, c.seen.find("\"http://after.example\""));
    long count = 0;
    for (size_t at = dropped; at != std::string::npos; at = c.seen.find(label, at + 1))
        count += std::atol(c.seen.c_str() + at + label.size());
    size_t written = 0;
    for (size_t at = 0; (at = c.seen.find("(niedozwolona strona)", at)) != std::string::npos; ++at) ++written;
    EXPECT_GT(count, 0);
    EXPECT_EQ(size_t(count) + written, size_t(4 * perClient + 1)) << "every line is either written or counted";
}

// A thousand connections without credentials, each sending 1 MiB − 1 of a
// 1 MiB body and stalling: each is refused on its head at once, and no body
// is kept.
TEST_F(Memory, StalledBodiesWithoutCredentialsAreNeverBuffered) {
    allowManyDescriptors();
    Connector c;
    ASSERT_TRUE(c.start());
    const int n = 1000;
    const std::string head = "POST /v2/shell HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c.port) +
                             "\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n";
    const std::string almost = head + std::string((1 << 20) - 1, ' ');
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < n; ++i) {
        conns.push_back(std::make_unique<RawConnection>(c.port));
        ASSERT_TRUE(conns.back()->send(almost)) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expectBelow(statusMiB(c.program->pid(), "VmRSS"), 128, "resident with 1000 stalled bodies");
    int answered = 0;
    auto t0 = Clock::now();
    for (auto& conn : conns) {
        StreamedReply r = readStreamed(*conn, std::max(0.5, 10 - since(t0)));
        if (r.status == 403 && r.start == "{\"error\":\"origin not allowed\"}\n") ++answered;
    }
    EXPECT_EQ(answered, n) << "refused on the head, before the body's last byte";
}

// Eight shells at once whose adb prints 64 MiB of NUL bytes each and runs on
// for 5 s: all eight cannot keep theirs within the shared budget, so some are
// cut, with the error of a run past its own bound; and each reply is written
// as it is escaped, never as a second copy.
TEST_F(Memory, FloodingShellsShareOneOutputBudget) {
    // What counts here is the peak, which a sanitizer's memory swamps; the
    // budget itself is RunnerTest.OutputBudgetIsSharedByAllRuns.
    if (kSanitized) GTEST_SKIP() << "half a gigabyte escaped under a sanitizer measures the sanitizer";
    Connector c;
    c.fake.setRules(floodRule(5));
    ASSERT_TRUE(c.start());
    std::vector<std::future<StreamedReply>> replies;
    for (int i = 0; i < 8; ++i)
        replies.push_back(std::async(std::launch::async, [&] {
            RawConnection conn(c.port);
            conn.send(shellRequest(c.port, c.code, "flood"));
            return readStreamed(conn, 100);
        }));
    size_t kept = 0;
    int cut = 0;
    for (auto& f : replies) {
        StreamedReply r = f.get();
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(r.received, r.length) << "the whole reply came";
        size_t out = r.start.find("\"out\":\"");
        ASSERT_NE(out, std::string::npos) << r.start;
        std::string before = r.start.substr(0, out + 7);
        EXPECT_EQ(r.end.substr(5), "\"}\n");
        size_t escaped = r.length - before.size() - 3;
        ASSERT_EQ(escaped % 6, 0u);
        size_t nuls = escaped / 6;
        EXPECT_EQ(r.start.substr(out + 7, 12), "\\u0000\\u0000");
        kept += nuls;
        if (nuls == size_t(64) << 20) {
            EXPECT_EQ(before, "{\"out\":\"") << "all of it, without an error";
        } else {
            ++cut;
            std::string size = nuls % (1 << 20) == 0 ? std::to_string(nuls >> 20) + " MiB"
                                                     : std::to_string(nuls) + " bytes";
            EXPECT_EQ(before, "{\"error\":\"output cut at " + size + "; the run was stopped\",\"hint\":\"output-cut\",\"out\":\"");
        }
    }
    EXPECT_GE(cut, 1) << "eight runs of 64 MiB at once fit no budget of 256 MiB";
    EXPECT_GT(kept, size_t(64) << 20);
    expectBelow(statusMiB(c.program->pid(), "VmHWM"), 1024, "peak with 8 flooding shells");
}

// Four clients ask for a shell's 64 MiB and never read the reply: after 30 s
// without progress each reply is dropped, its connection closed, and the
// memory given back.
TEST_F(Memory, RepliesThatNobodyReadsAreDroppedAfterThirtySeconds) {
    // Under a sanitizer on two cores the four runs and the first parts of
    // their replies take longer than the wait below, and a reply that the
    // test then reads is no longer stalled: the timing would measure the
    // sanitizer.
    if (kSanitized) GTEST_SKIP() << "a sanitizer's pace is all this would measure";
    Connector c;
    c.fake.setRules(floodRule());
    ASSERT_TRUE(c.start());
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < 4; ++i) {
        conns.push_back(std::make_unique<RawConnection>(c.port, 65536));
        ASSERT_TRUE(conns.back()->send(shellRequest(c.port, c.code, "flood")));
    }
    auto t0 = Clock::now();
    while (c.adbCalls().size() < 6 && since(t0) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(c.adbCalls().size(), 6u) << "version, start-server and the four shells";
    long during = statusMiB(c.program->pid(), "VmRSS");
    // The runs end within a few seconds; their replies stall for 30 s after that.
    std::this_thread::sleep_for(std::chrono::seconds(45));
    std::printf("resident when the runs began: %ld MiB, peak %ld MiB\n", during, statusMiB(c.program->pid(), "VmHWM"));
    expectBelow(statusMiB(c.program->pid(), "VmRSS"), 128, "resident 45 s after four replies stalled");
    for (auto& conn : conns) {
        StreamedReply r = readStreamed(*conn, 20);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.ended) << "the program closed the connection";
        EXPECT_LT(r.received, r.length) << "the stalled reply was dropped, not kept";
    }
    EXPECT_EQ(http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders(c.code)}).status, 200) << "serves on";
}

// A client that asks for a shell's reply and takes it at its own pace, a
// part of at most `perTenth` bytes every 100 ms, then, once told to hurry,
// as fast as it can: a reply that the program dropped ends short of its
// length only then, since the socket's buffers still held its first
// megabytes. Ends when told to stop, or with the reply or the connection.
class PacedReader {
public:
    PacedReader(int port, const std::string& request, size_t perTenth, int receiveBuffer = 65536)
        : conn_(port, receiveBuffer), thread_([this, request, perTenth] { run(request, perTenth); }) {}
    ~PacedReader() {
        stop = true;
        thread_.join();
    }
    PacedReader(const PacedReader&) = delete;
    int localPort() const { return conn_.localPort(); }

    std::atomic<bool> headCame{false};
    std::atomic<bool> whole{false};    // the whole reply came
    std::atomic<bool> dropped{false};  // the connection ended before it had
    std::atomic<bool> hurry{false};
    std::atomic<bool> stop{false};
    std::atomic<size_t> length{0}, received{0};

private:
    void run(const std::string& request, size_t perTenth) {
        auto t0 = Clock::now();
        if (!conn_.send(request)) return;
        std::string head;
        size_t end;
        while ((end = head.find("\r\n\r\n")) == std::string::npos && !stop && since(t0) < 60) {
            head += conn_.receive(1.0, 4096);
            if (conn_.ended) break;
        }
        if (end == std::string::npos || head.find("HTTP/1.1 200") != 0) return;
        size_t cl = head.find("Content-Length: ");
        if (cl == std::string::npos || cl > end) return;
        length = std::stoull(head.substr(cl + 16));
        received = head.size() - end - 4;
        headCame = true;
        while (!stop && received < length) {
            std::string part = conn_.receive(1.0, hurry ? size_t(1) << 20 : perTenth);
            if (conn_.ended) break;
            received += part.size();
            if (!hurry) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        whole = received >= length;
        dropped = conn_.ended && !whole;
    }

    RawConnection conn_;
    std::thread thread_;
};

// Shells of 64 MiB each, asked for one after another by clients that read
// their replies slowly: every reply keeps its output's share of the budget
// until it has gone, so the program holds no more than the budget while
// they read, where each run's share once came back as the run ended and ten
// such replies held 640 MiB. A small shell still answers at once, and a
// client slower than 1 MiB per 10 s loses its reply although it never
// stalls for 30 s.
TEST_F(Memory, SlowReadersHoldNoMoreThanTheOutputBudget) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory is all this would measure";
    Connector c;
    json rules = floodRule();
    rules.push_back(rule({"-s", "tv:5555", "shell", "echo hi"}, "hi\n"));
    c.fake.setRules(rules);
    ASSERT_TRUE(c.start());
    long startRss = statusMiB(c.program->pid(), "VmRSS");
    const std::string flood = shellRequest(c.port, c.code, "flood");
    // 7 KiB per 100 ms, under the pace but never still for long: the stall
    // limit alone dropped only readers under about 45 kB/s.
    PacedReader slowest(c.port, flood, 7 * 1024);
    auto t0 = Clock::now();
    while (!slowest.headCame && since(t0) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(slowest.headCame);
    // 40 KiB per 100 ms, well over the pace: these replies would take
    // 16 minutes each.
    const int n = 10;
    std::vector<std::unique_ptr<PacedReader>> readers;
    for (int i = 0; i < n; ++i) {
        readers.push_back(std::make_unique<PacedReader>(c.port, flood, 40 * 1024));
        while (!readers.back()->headCame && since(t0) < 120)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(readers.back()->headCame) << "reply " << i;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long rss = statusMiB(c.program->pid(), "VmRSS");
    std::printf("resident at start %ld MiB; the %d replies began within %.1f s\n", startRss, n + 1, since(t0));
    expectBelow(rss, startRss + 256 + 64, "resident while 11 replies of 64 MiB are read slowly");

    auto asked = Clock::now();
    RawConnection small(c.port);
    ASSERT_TRUE(small.send(shellRequest(c.port, c.code, "echo hi")));
    StreamedReply r = readStreamed(small, 30);
    double took = since(asked);
    std::printf("a small shell answered in %.2f s\n", took);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.start, "{\"out\":\"hi\\n\"}\n");
    EXPECT_LT(took, 10.0) << "no wait for the slow replies";

    // The slowest reader falls behind 1 MiB per 10 s once the socket's
    // buffers (some megabytes) are full, so only after half a minute; the
    // stall limit alone would never drop it. The replies over the pace go
    // on all the while.
    while (serverSideOpen(c.port, slowest.localPort()) && since(t0) < 90)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double droppedAt = since(t0);
    size_t slowSeen = slowest.received;
    slowest.hurry = true;
    for (int i = 0; i < 300 && !slowest.whole && !slowest.dropped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("the slowest reader: %zu bytes when its reply ended at %.0f s, then %zu of %zu in all; dropped: %d\n",
                slowSeen, droppedAt, slowest.received.load(), slowest.length.load(), int(slowest.dropped));
    EXPECT_TRUE(slowest.dropped) << "a reader under the pace loses its reply";
    EXPECT_LT(slowest.received.load(), size_t(16) << 20);
    for (auto& reader : readers) {
        EXPECT_FALSE(reader->dropped) << "a reader over the pace keeps its reply";
        EXPECT_TRUE(reader->whole || serverSideOpen(c.port, reader->localPort())) << reader->received;
        EXPECT_TRUE(reader->whole || reader->received > size_t(1) << 20) << reader->received;
    }
    readers.clear();
    expectBelow(statusMiB(c.program->pid(), "VmHWM"), startRss + 256 + 64 + 64, "peak with the slow readers");
}

// Connections kept alive, each looping /v2/devices: once the load is over
// and the handler threads have ended, the resident size comes back near its
// start. The handler threads end after 30 s idle.
TEST_F(Memory, AfterALoadResidentSizeComesBackNearItsStart) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory is all this would measure";
    allowManyDescriptors();
    Connector c;
    c.fake.setRules(json::array({rule({"devices", "-l"}, "List of devices attached\ntv:5555\tdevice\n\n")}));
    ASSERT_TRUE(c.start());
    long start = statusMiB(c.program->pid(), "VmRSS");
    long startAnon = statusMiB(c.program->pid(), "RssAnon");
    const int n = kLoadConnections;
    std::atomic<long> answered{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    const std::string request = requestText(c.port, {"GET", "/v2/devices", std::nullopt, pageHeaders(c.code)});
    for (int i = 0; i < n; ++i)
        clients.emplace_back([&] {
            try {
                HttpConnection conn(c.port);
                while (!stop && conn.send(request) && conn.read(60).status == 200) ++answered;
            } catch (const std::exception&) {
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(kLoadSeconds));
    stop = true;
    for (auto& t : clients) t.join();
    long loaded = statusMiB(c.program->pid(), "VmRSS");
    EXPECT_GT(answered.load(), n) << "every connection was answered at least once";
    // Idle threads end after 30 s; the last one hands the memory back.
    std::this_thread::sleep_for(std::chrono::seconds(40));
    long after = statusMiB(c.program->pid(), "VmRSS");
    std::printf("%d connections for %.0f s: %ld requests; resident %ld MiB at start, %ld MiB at the end of the load, "
                "%ld MiB 40 s later (anonymous %ld MiB, %ld at start), with %ld threads\n",
                n, kLoadSeconds, answered.load(), start, loaded, after, statusMiB(c.program->pid(), "RssAnon"),
                startAnon, statusField(c.program->pid(), "Threads"));
    // Without the trim it stayed about 24 MiB above its start.
    EXPECT_LT(after, start + 20) << "resident size back near its start";
}

} // namespace
