// The connector's device route and memory beside their references, measured
// in one run: /v2/devices against spawning the fake adb directly, and the
// resident size at start, during 100 concurrent shells and per idle
// connection. Prints "name value" lines that scripts/bench.sh puts in a table.
// Everything stays on loopback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include "adb/runner.h"
#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The reference: one spawn of the program as plainly as it can be done
// (posix_spawn, its output read to the end from one pipe, waitpid), none of
// the runner's limits, budgets or lifetime guarantees. True when it exited 0.
bool spawnPlainly(const std::string& exe, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0) out.append(buf, size_t(n));
        else if (errno != EINTR) break;
    ::close(fds[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.empty();
}

long residentKiB(int pid) {
    std::string status = readText("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// One request on a new connection with as little of a client as there can
// be (a socket, the request with "Connection: close", the reply read until
// the server closes), so that the figure is the connector's and not the
// client library's: true on a 200.
bool plainRequest(int port, const std::string& request) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::write(s, request.data(), request.size()) == ssize_t(request.size())) {
        char buf[4096];
        for (ssize_t n; (n = ::read(s, buf, sizeof buf)) != 0;)
            if (n > 0) reply.append(buf, size_t(n));
            else if (errno != EINTR) break;
    }
    ::close(s);
    return reply.starts_with("HTTP/1.1 200 ");
}

HttpReply devices(int port, const std::string& code) {
    return http(port, {"GET", "/v2/devices", std::nullopt, pageHeaders(code)});
}

} // namespace

int main() {
    const std::string listing = "List of devices attached\n192.168.1.20:5555      device product:p model:TV transport_id:1\n\n";
    Connector c;
    c.fake.setRules(nlohmann::json::array({rule({"devices", "-l"}, listing),
                                           {{"args", {"-s", "tv:5555", "shell", "wait"}}, {"steps", {{{"sleep", 2}}}}},
                                           rule({"-s", "tv:5555", "shell", "echo hi"}, "hi\n")}));
    if (auto started = c.start(); !started) {
        std::fprintf(stderr, "%s\n", started.message());
        return 1;
    }
    int pid = c.program->pid();
    std::printf("rss_start_kib %ld\n", residentKiB(pid));
    // The direct runs play the same scenario and keep the same record as the
    // connector's, so both sides spawn the same work.
    for (const auto& [name, value] : c.fake.env()) ::setenv(name.c_str(), value.c_str(), 1);

    // One at a time: the route's added latency over running the fake adb.
    const int sequential = 600;
    // Each request on a new connection, and on one kept-alive connection as
    // a page's browser sends them; the three kinds take turns.
    std::vector<double> direct, runner, routed, kept;
    HttpConnection conn(c.port);
    const std::string request = requestText(c.port, {"GET", "/v2/devices", std::nullopt, pageHeaders(c.code)});
    auto closing = pageHeaders(c.code);
    closing.emplace_back("Connection", "close");
    const std::string oneShot = requestText(c.port, {"GET", "/v2/devices", std::nullopt, closing});
    for (int i = 0; i < sequential; ++i) {
        auto t0 = Clock::now();
        if (!spawnPlainly(fakeAdbPath(), {"devices", "-l"})) return 1;
        direct.push_back(seconds(t0));
        t0 = Clock::now();
        if (adb::runProgram(fakeAdbPath(), core::Seconds(15), {"devices", "-l"}).err) return 1;
        runner.push_back(seconds(t0));
        t0 = Clock::now();
        if (!plainRequest(c.port, oneShot)) return 1;
        routed.push_back(seconds(t0));
        t0 = Clock::now();
        if (!conn.send(request) || conn.read().status != 200) return 1;
        kept.push_back(seconds(t0));
    }
    // What the route adds: the median of the differences of runs made one
    // after the other, which the machine's slower and faster moments touch alike.
    auto added = [&](const std::vector<double>& v) {
        std::vector<double> d;
        for (size_t i = 0; i < v.size(); ++i) d.push_back(v[i] - direct[i]);
        return median(d);
    };
    std::printf("devices_direct_ms %.3f\ndevices_runner_ms %.3f\ndevices_routed_ms %.3f\ndevices_kept_alive_ms %.3f\n",
                median(direct) * 1e3, median(runner) * 1e3, median(routed) * 1e3, median(kept) * 1e3);
    std::printf("devices_runner_added_ms %.3f\ndevices_routed_added_ms %.3f\ndevices_kept_alive_added_ms %.3f\n",
                added(runner) * 1e3, added(routed) * 1e3, added(kept) * 1e3);
    // 32 at once for a fixed time: requests per second beside spawns per
    // second. `perWorker()` gives each worker its step, on its own thread; a
    // step that returns false ends its worker.
    auto rate = [](auto&& perWorker) {
        std::atomic<long> done{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        auto t0 = Clock::now();
        for (int i = 0; i < 32; ++i)
            workers.emplace_back([&] {
                auto one = perWorker();
                while (!stop && one()) ++done;
            });
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stop = true;
        for (auto& w : workers) w.join();
        return double(done) / seconds(t0);
    };
    double directRate = rate([] { return [] { return spawnPlainly(fakeAdbPath(), {"devices", "-l"}); }; });
    double runnerRate = rate([] {
        return [] { return !adb::runProgram(fakeAdbPath(), core::Seconds(15), {"devices", "-l"}).err; };
    });
    double routedRate = rate([&] { return [&] { return devices(c.port, c.code).status == 200; }; });
    // Each of the 32 on a kept-alive connection of its own.
    double keptRate = rate([&] {
        return [&, own = std::make_shared<HttpConnection>(c.port)] {
            return own->send(request) && own->read().status == 200;
        };
    });
    std::printf("devices_direct_rate %.0f\ndevices_runner_rate %.0f\ndevices_routed_rate %.0f\ndevices_kept_alive_rate %.0f\n",
                directRate, runnerRate, routedRate, keptRate);

    // The shell route with a command that ends at once, on kept-alive
    // connections: one at a time beside the same fake adb spawned plainly,
    // and 32 at once.
    {
        const std::string shell = requestText(
            c.port, {"POST", "/v2/shell", std::nullopt, pageHeaders(c.code), R"({"serial":"tv:5555","cmd":"echo hi"})"});
        std::vector<double> plain, viaRoute;
        for (int i = 0; i < sequential; ++i) {
            auto t0 = Clock::now();
            if (!spawnPlainly(fakeAdbPath(), {"-s", "tv:5555", "shell", "echo hi"})) {
                std::fprintf(stderr, "the fake adb's shell did not run\n");
                return 1;
            }
            plain.push_back(seconds(t0));
            t0 = Clock::now();
            if (!conn.send(shell) || conn.read().status != 200) {
                std::fprintf(stderr, "the shell route did not answer 200\n");
                return 1;
            }
            viaRoute.push_back(seconds(t0));
        }
        std::vector<double> d;
        for (size_t i = 0; i < plain.size(); ++i) d.push_back(viaRoute[i] - plain[i]);
        double shellRate = rate([&] {
            return [&, own = std::make_shared<HttpConnection>(c.port)] {
                return own->send(shell) && own->read().status == 200;
            };
        });
        std::printf("shell_direct_ms %.3f\nshell_kept_alive_ms %.3f\nshell_kept_alive_added_ms %.3f\n"
                    "shell_kept_alive_rate %.0f\n",
                    median(plain) * 1e3, median(viaRoute) * 1e3, median(d) * 1e3, shellRate);
    }

    // 100 two-second shells at once: the highest resident size while they run.
    {
        std::vector<std::thread> shells;
        for (int i = 0; i < 100; ++i)
            shells.emplace_back([&] { apiPost(c.port, "/v2/shell", c.code, R"({"serial":"tv:5555","cmd":"wait"})"); });
        long peak = 0;
        auto t0 = Clock::now();
        while (seconds(t0) < 2.5) {
            peak = std::max(peak, residentKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (auto& t : shells) t.join();
        std::printf("rss_100_shells_kib %ld\n", peak);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("rss_after_load_kib %ld\n", residentKiB(pid));

    // 1000 idle connections held open: resident size per connection.
    {
        long before = residentKiB(pid);
        boost::asio::io_context io;
        std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> idle;
        for (int i = 0; i < 1000; ++i) {
            auto s = std::make_unique<boost::asio::ip::tcp::socket>(io);
            boost::system::error_code ec;
            s->connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(c.port)}, ec);
            if (ec) break;
            idle.push_back(std::move(s));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long held = residentKiB(pid);
        std::printf("idle_connections %zu\nidle_per_connection_bytes %.0f\n", idle.size(),
                    idle.empty() ? 0.0 : double(held - before) * 1024.0 / double(idle.size()));
    }
    return 0;
}
