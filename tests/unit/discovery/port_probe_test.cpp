// Concurrent: two probes at once share the in-flight bound (a ThreadSanitizer candidate).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <boost/asio.hpp>

#include "discovery/port_probe.h"

using namespace discovery;

namespace {

// Listeners on port 5555 of loopback addresses of their own; every other
// loopback address refuses at once.
struct Listeners {
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors;
    explicit Listeners(const std::vector<std::string>& ips) {
        for (const auto& ip : ips)
            acceptors.push_back(std::make_unique<boost::asio::ip::tcp::acceptor>(
                io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(ip), 5555)));
    }
};

std::vector<std::string> loopbackBlock(int third, int count) {
    std::vector<std::string> ips;
    for (int i = 0; i < count; ++i) ips.push_back("127.83." + std::to_string(third + i / 250) + "." + std::to_string(1 + i % 250));
    return ips;
}

std::set<std::string> probed(const std::vector<std::string>& ips) {
    std::set<std::string> open;
    probePorts(ips, [&](const std::string& ip) { EXPECT_TRUE(open.insert(ip).second) << ip << " twice"; });
    return open;
}

TEST(PortProbe, FindsExactlyTheListeners) {
    Listeners l({"127.83.0.7", "127.83.3.250"});
    // More addresses than are ever in flight at once, and a text that is no address.
    std::vector<std::string> ips = loopbackBlock(0, 1000);
    ips.push_back("not an address");
    EXPECT_EQ(probed(ips), (std::set<std::string>{"127.83.0.7", "127.83.3.250"}));
    EXPECT_TRUE(probed({}).empty());
}

TEST(PortProbe, ProbesAtOnceShareTheBound) {
    Listeners l({"127.83.10.9", "127.83.20.9"});
    std::set<std::string> first, second;
    std::thread t([&] { first = probed(loopbackBlock(10, 2000)); });
    second = probed(loopbackBlock(20, 2000));
    t.join();
    EXPECT_EQ(first, (std::set<std::string>{"127.83.10.9"}));
    EXPECT_EQ(second, (std::set<std::string>{"127.83.20.9"}));
}

} // namespace
