#include "gateway/server.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>

#include "core/memory_reserve.h"
#include "core/thread_start.h"
#include "gateway/connection.h"
#include "gateway/handler_pool.h"
#include "platform/net.h"

namespace gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Borrows the listener: pending operations must not keep its io_context alive.
// Each accepted connection lives on one of the I/O threads' own io_contexts,
// in turn: a connection's work never crosses threads, and the threads share
// no scheduler lock.
struct Acceptor : std::enable_shared_from_this<Acceptor> {
    asio::io_context& io;
    tcp::acceptor& acceptor;
    std::vector<asio::io_context*> homes;  // where connections go, in turn
    size_t nextHome = 0;
    std::shared_ptr<const App> app;
    std::shared_ptr<HandlerPool> pool = std::make_shared<HandlerPool>();
    ServerLimits limits;
    asio::steady_timer backoff;
    std::optional<beast::error_code> fatal;

    Acceptor(Listener& l, std::shared_ptr<const App> a, ServerLimits lim)
        : io(*l.io), acceptor(*l.acceptor), homes{l.io.get()}, app(std::move(a)), limits(lim), backoff(io) {}

    void next() {
        asio::io_context& home = *homes[nextHome++ % homes.size()];
        acceptor.async_accept(home, [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
            self->onAccept(ec, std::move(s));
        });
    }

    void onAccept(beast::error_code ec, tcp::socket s) {
        if (!ec) {
            startConnection(std::move(s), app, pool, limits);
            return next();
        }
        if (ec == asio::error::bad_descriptor || ec == asio::error::operation_aborted) {
            fatal = ec;
            for (auto* home : homes) home->stop();
            return;
        }
        // Out of descriptors and the like: wait a little and go on.
        backoff.expires_after(std::chrono::milliseconds(100));
        backoff.async_wait([self = shared_from_this()](beast::error_code) { self->next(); });
    }
};

} // namespace

core::Result<Listener> reservePort(long long port) {
    if (port < 0 || port > 65535) return core::fail("listen tcp: address " + std::to_string(port) + ": invalid port");
    Listener l;
    l.io = std::make_shared<asio::io_context>();
    l.acceptor = std::make_shared<tcp::acceptor>(*l.io);
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    beast::error_code ec;
    l.acceptor->open(ep.protocol(), ec);
    if (!ec) {
        if (auto st = platform::prepareListener(std::intptr_t(l.acceptor->native_handle())); !st)
            return core::fail("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + st.error().message);
        l.acceptor->bind(ep, ec);
    }
    if (!ec) l.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return core::fail("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + ec.message(),
                          ec == asio::error::address_in_use ? core::ErrorKind::InUse : core::ErrorKind::Other);
    return l;
}

core::Error serve(Listener& listener, Handler handler, ServerLimits limits) {
    return serve(listener, App{nullptr, nullptr, std::move(handler)}, limits);
}

core::Error serve(Listener& listener, App app, ServerLimits limits) {
    auto acceptor = std::make_shared<Acceptor>(listener, std::make_shared<const App>(std::move(app)), limits);
    // I/O threads to fit the machine, each with an io_context of its own;
    // this thread runs the listener's, which also takes connections.
    unsigned ioThreads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    // A handler that cannot allocate (the system out of memory) loses its
    // connection, not the program: the I/O thread goes on serving.
    auto runIo = [](asio::io_context& io) {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception&) {
                core::rearmMemoryReserve();
            }
        }
    };
    auto& contexts = listener.threadContexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::vector<std::thread> threads;
    // Room made first: once a thread runs on a context, storing it must not fail.
    try {
        contexts.reserve(ioThreads);
        keepRunning.reserve(ioThreads);
        threads.reserve(ioThreads);
        acceptor->homes.reserve(ioThreads);
    } catch (const std::exception&) {
        ioThreads = 1;
    }
    // No thread, or no memory for one: fewer I/O threads, still serving.
    for (unsigned i = 1; i < ioThreads; ++i) {
        std::shared_ptr<asio::io_context> io;
        try {
            io = std::make_shared<asio::io_context>(1);
        } catch (const std::exception&) {
            break;
        }
        contexts.push_back(io);
        keepRunning.push_back(asio::make_work_guard(*io));
        if (!core::startThread(threads, runIo, std::ref(*io))) {
            keepRunning.pop_back();
            contexts.pop_back();
            break;
        }
    }
    for (auto& io : contexts) acceptor->homes.push_back(io.get());
    acceptor->next();
    runIo(*listener.io);
    for (auto& io : contexts) io->stop();
    for (auto& t : threads) t.join();
    return core::makeError("accept: " + (acceptor->fatal ? acceptor->fatal->message() : std::string("stopped")));
}

} // namespace gateway
