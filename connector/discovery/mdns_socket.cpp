#include "discovery/mdns_socket.h"

#include <algorithm>
#include <array>
#include <memory>

#include <boost/asio.hpp>

namespace discovery {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

struct Listener {
    udp::socket socket;
    udp::endpoint from;
    // Room for any UDP datagram: a truncated receive is an error that
    // Windows' completion port reports in a way Asio mishandles under Wine,
    // so nothing is ever cut; what is over the mDNS limit is dropped by the reader.
    std::array<char, 65536> buffer{};
    explicit Listener(asio::io_context& io) : socket(io) {}
};

// An ephemeral port on `own`, sending out of its interface; nothing when the
// system refuses any step (that interface is then left out).
std::unique_ptr<Listener> openOn(asio::io_context& io, const IPv4& own) {
    auto l = std::make_unique<Listener>(io);
    boost::system::error_code ec;
    auto addr = asio::ip::address_v4(own);
    l->socket.open(udp::v4(), ec);
    if (!ec) l->socket.bind({addr, 0}, ec);
    if (!ec) l->socket.set_option(asio::ip::multicast::outbound_interface(addr), ec);
    if (!ec) l->socket.set_option(asio::ip::multicast::hops(255), ec);
    if (ec) return nullptr;
    // Answers arrive in bursts (every device at once, or a flood of tiny
    // datagrams): a larger buffer keeps a burst from pushing out what comes
    // after it while this thread is slow to read. The system may grant less.
    boost::system::error_code ignored;
    l->socket.set_option(asio::socket_base::receive_buffer_size(1 << 20), ignored);
    return l;
}

} // namespace

bool askMdns(const std::vector<IPv4>& ownAddresses, const std::string& query, std::chrono::milliseconds listen,
             const MdnsHeard& heard) {
    asio::io_context io;
    const udp::endpoint group(asio::ip::make_address_v4("224.0.0.251"), 5353);
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<IPv4> asked;
    for (const auto& own : ownAddresses) {
        if (std::find(asked.begin(), asked.end(), own) != asked.end()) continue;
        asked.push_back(own);
        auto l = openOn(io, own);
        if (!l) continue;
        boost::system::error_code ec;
        l->socket.send_to(asio::buffer(query), group, 0, ec);
        if (!ec) listeners.push_back(std::move(l));
    }
    if (listeners.empty()) return false;

    bool done = false;
    std::function<void(Listener&)> receive = [&](Listener& l) {
        l.socket.async_receive_from(asio::buffer(l.buffer), l.from, [&](boost::system::error_code ec, size_t n) {
            if (ec || done) return;  // closed at the end, the socket failed, or the caller has its answer
            // Every datagram to the end of the listening time: what is kept
            // of a flood is the caller's to bound.
            const auto from = l.from.address();
            if (from.is_v4() && heard(from.to_v4().to_bytes(), l.from.port(), {l.buffer.data(), n})) {
                done = true;
                io.stop();
                return;
            }
            receive(l);
        });
    };
    for (auto& l : listeners) receive(*l);
    io.run_for(listen);
    // The receives still pending end here, while their buffers are still there.
    for (auto& l : listeners) {
        boost::system::error_code ignored;
        l->socket.close(ignored);
    }
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    return true;
}

} // namespace discovery
