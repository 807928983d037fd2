// Today's scan design, for the benchmark to measure beside the connector in
// the same run: 128 worker threads fed one address at a time through an
// unbuffered queue, each blocking for its connect (up to 700 ms) and then for
// the names of a host that answered, beside the mDNS query; then one naming
// pass, one record at a time. Run in a test namespace with `ip netns exec`;
// prints the seconds it took and the number of results. No adb runs.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "discovery/mdns_query.h"
#include "discovery/cast_name.h"
#include "discovery/host_name.h"
#include "discovery/subnets.h"

namespace {

class Handoff {
public:
    void send(std::string value) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return !slot_; });
        slot_ = std::move(value);
        cv_.notify_all();
        cv_.wait(l, [&] { return !slot_; });
    }
    std::optional<std::string> receive() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return slot_ || closed_; });
        if (!slot_) return std::nullopt;
        std::string v = std::move(*slot_);
        slot_.reset();
        cv_.notify_all();
        return v;
    }
    void close() {
        std::lock_guard<std::mutex> l(m_);
        closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<std::string> slot_;
    bool closed_ = false;
};

bool probe5555(const std::string& ip) {
    namespace asio = boost::asio;
    asio::io_context io;
    auto addr = asio::ip::make_address_v4(ip);
    asio::ip::tcp::socket sock(io);
    asio::steady_timer timer(io, std::chrono::milliseconds(700));
    bool connected = false;
    sock.async_connect({addr, 5555}, [&](boost::system::error_code ec) {
        connected = !ec;
        timer.cancel();
    });
    timer.async_wait([&](boost::system::error_code ec) {
        if (!ec) sock.close();
    });
    io.run();
    return connected;
}

} // namespace

int main() {
    auto t0 = std::chrono::steady_clock::now();
    auto subnets = discovery::localSubnets();
    std::set<std::string> own, prefixes;
    std::vector<std::string> targets;
    for (const auto& a : subnets) {
        own.insert(discovery::dotted(a));
        std::string prefix = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + ".";
        if (prefixes.insert(prefix).second)
            for (int i = 1; i <= 254; ++i) targets.push_back(prefix + std::to_string(i));
    }
    std::mutex lock;
    std::map<std::string, std::string> results;  // address: name
    std::map<std::string, std::string> castNames;
    std::thread mdns([&] {
        auto f = discovery::queryMdns(subnets);
        std::lock_guard<std::mutex> l(lock);
        for (const auto& s : f.services) results.emplace(s.Addr, s.Name);
        castNames = f.castNames;
    });
    Handoff queue;
    std::vector<std::thread> workers;
    for (int w = 0; w < 128; ++w)
        workers.emplace_back([&] {
            while (auto ip = queue.receive()) {
                if (own.count(*ip) || !probe5555(*ip)) continue;
                std::string name = discovery::castName(*ip);
                if (name.empty()) name = discovery::hostName(*ip);
                std::lock_guard<std::mutex> l(lock);
                results.emplace(*ip + ":5555", name);
            }
        });
    for (const auto& ip : targets) queue.send(ip);
    queue.close();
    for (auto& t : workers) t.join();
    mdns.join();
    for (auto& [addr, name] : results)
        if (name.empty()) name = discovery::castName(addr.substr(0, addr.rfind(':')));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %zu\n", seconds, results.size());
    return 0;
}
