// Concurrent: two probes at once share the in-flight bound (a ThreadSanitizer candidate).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <boost/asio.hpp>

#include "discovery/port_probe.h"

using namespace discovery;

namespace {

// Listeners on loopback addresses of their own, all on one port that the
// system picked for this run, so that another run of these tests on the same
// machine neither takes it nor answers on it; every other loopback address
// refuses at once.
struct Listeners {
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors;
    unsigned short port = 0;
    explicit Listeners(const std::vector<std::string>& ips) {
        for (int attempt = 0; attempt < 20 && acceptors.size() < ips.size(); ++attempt) {
            acceptors.clear();
            port = 0;
            for (const auto& ip : ips) {
                auto a = std::make_unique<boost::asio::ip::tcp::acceptor>(io, boost::asio::ip::tcp::v4());
                boost::system::error_code ec;
                a->bind({boost::asio::ip::make_address(ip), port}, ec);
                if (!ec) a->listen(boost::asio::socket_base::max_listen_connections, ec);
                if (ec) break;  // that port is taken on this address: all again on another
                port = a->local_endpoint().port();
                acceptors.push_back(std::move(a));
            }
        }
        EXPECT_EQ(acceptors.size(), ips.size()) << "no port free on every listener's address";
    }
};

std::vector<std::string> loopbackBlock(int third, int count) {
    std::vector<std::string> ips;
    for (int i = 0; i < count; ++i) ips.push_back("127.83." + std::to_string(third + i / 250) + "." + std::to_string(1 + i % 250));
    return ips;
}

std::set<std::string> probed(const Listeners& l, const std::vector<std::string>& ips) {
    std::set<std::string> open;
    probePortsOn(ips, l.port, [&](const std::string& ip) { EXPECT_TRUE(open.insert(ip).second) << ip << " twice"; });
    return open;
}

TEST(PortProbe, FindsExactlyTheListeners) {
    Listeners l({"127.83.0.7", "127.83.3.250"});
    // More addresses than are ever in flight at once, and a text that is no address.
    std::vector<std::string> ips = loopbackBlock(0, 1000);
    ips.push_back("not an address");
    EXPECT_EQ(probed(l, ips), (std::set<std::string>{"127.83.0.7", "127.83.3.250"}));
    EXPECT_TRUE(probed(l, {}).empty());
}

TEST(PortProbe, ProbesAtOnceShareTheBound) {
    Listeners l({"127.83.10.9", "127.83.20.9"});
    std::set<std::string> first, second;
    std::thread t([&] { first = probed(l, loopbackBlock(10, 2000)); });
    second = probed(l, loopbackBlock(20, 2000));
    t.join();
    EXPECT_EQ(first, (std::set<std::string>{"127.83.10.9"}));
    EXPECT_EQ(second, (std::set<std::string>{"127.83.20.9"}));
}

} // namespace
