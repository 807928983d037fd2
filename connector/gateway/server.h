#pragma once
// The HTTP/1.1 server on the reserved loopback socket (the listener and its
// I/O threads here, each connection in connection.h): keep-alive, a task per
// request, 10 s for a request's line and headers, 30 s for the whole request,
// 30 s idle, 16384 header bytes. A reply may take as long as its handler
// needs, but one that the client takes no part of for 30 s, or that it
// takes at less than 1 MiB per 10 s, is dropped.
#include <chrono>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/error.h"
#include "gateway/http.h"
#include "gateway/reply_writer.h"
#include "gateway/route.h"

namespace gateway {

struct ServerLimits {
    std::chrono::milliseconds headerRead{10'000};
    std::chrono::milliseconds requestRead{30'000};
    std::chrono::milliseconds idle{30'000};
    size_t headerBytes = 16384;
    WriteLimits write;  // a reply that makes no progress for 30 s, or less than 1 MiB per 10 s
};

struct Listener {
    // The other I/O threads' io_contexts, made by serve; kept as long as the
    // listener, so that a handler still running may post to a stopped one.
    // First, so that they go last: a pending accept holds a socket of one.
    std::vector<std::shared_ptr<boost::asio::io_context>> threadContexts;
    std::shared_ptr<boost::asio::io_context> io;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
};

// Opens the listening socket on 127.0.0.1:port.
core::Result<Listener> reservePort(long long port);

// Serves until the listening socket fails; returns that error. Each head is
// checked by app.head, with its route's rules, before its body is read.
core::Error serve(Listener& listener, App app, ServerLimits limits = {});
core::Error serve(Listener& listener, Handler handler, ServerLimits limits = {});  // no head check

} // namespace gateway
