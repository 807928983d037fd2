#include "discovery/port_probe.h"

#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio.hpp>

#include "discovery/budget.h"

namespace discovery {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kWaitForSlots{5};

// The attempts in flight in the whole process: scans at the same time share them.
Budget& slots() {
    static Budget s(kProbesInFlight);
    return s;
}

struct Attempt {
    tcp::socket socket;
    asio::steady_timer timer;
    std::string ip;
    bool ended = false;
    Attempt(asio::io_context& io, std::string address) : socket(io), timer(io), ip(std::move(address)) {}
};

// One call's attempts: started while slots are to be had, each ending at its
// answer or at its limit, whichever comes first.
class Prober {
public:
    Prober(const std::vector<std::string>& ips, unsigned short port,
           const std::function<void(const std::string&)>& open)
        : pending_(ips.begin(), ips.end()), port_(port), open_(open), retry_(io_) {}

    void run() {
        fill();
        io_.run();
    }

private:
    void fill() {
        while (!pending_.empty()) {
            if (!slots().take(1)) {
                // Other scans hold every slot: look again shortly.
                retry_.expires_after(kWaitForSlots);
                retry_.async_wait([this](boost::system::error_code ec) {
                    if (!ec) fill();
                });
                return;
            }
            std::string ip = std::move(pending_.front());
            pending_.pop_front();
            Start s = start(std::move(ip));
            if (s == Start::started) continue;
            slots().give(1);
            if (s == Start::later) return;
        }
    }

    enum class Start { started, skipped, later };

    Start start(std::string ip) {
        boost::system::error_code ec;
        auto addr = asio::ip::make_address_v4(ip, ec);
        if (ec) return Start::skipped;
        auto a = std::make_shared<Attempt>(io_, std::move(ip));
        a->socket.open(tcp::v4(), ec);
        if (ec) {
            // Out of sockets for now: try this address again once one of ours
            // has ended; with none of ours in flight, it counts as closed.
            if (!inFlight_) return Start::skipped;
            pending_.push_back(std::move(a->ip));
            return Start::later;
        }
        ++inFlight_;
        a->socket.async_connect({addr, port_}, [this, a](boost::system::error_code err) {
            if (a->ended) return;
            if (!err) open_(a->ip);
            end(*a);
        });
        a->timer.expires_after(kConnectLimit);
        a->timer.async_wait([this, a](boost::system::error_code err) {
            if (err || a->ended) return;
            end(*a);
        });
        return Start::started;
    }

    void end(Attempt& a) {
        a.ended = true;
        boost::system::error_code ignored;
        a.timer.cancel();
        a.socket.close(ignored);
        --inFlight_;
        slots().give(1);
        fill();
    }

    asio::io_context io_;
    std::deque<std::string> pending_;
    unsigned short port_;
    const std::function<void(const std::string&)>& open_;
    asio::steady_timer retry_;
    size_t inFlight_ = 0;
};

} // namespace

void probePortsOn(const std::vector<std::string>& ips, unsigned short port,
                  const std::function<void(const std::string&)>& open) {
    Prober(ips, port, open).run();
}

void probePorts(const std::vector<std::string>& ips, const std::function<void(const std::string&)>& open) {
    probePortsOn(ips, 5555, open);
}

} // namespace discovery
