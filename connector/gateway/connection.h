#pragma once
// One accepted connection on the I/O thread that owns it: requests read one
// after another on a kept-alive connection, each answered before the next is
// read.
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "gateway/handler_pool.h"
#include "gateway/http.h"
#include "gateway/server.h"

namespace gateway {

// The connection keeps itself alive while any of its operations is pending.
void startConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<const App> app,
                     std::shared_ptr<HandlerPool> pool, ServerLimits limits);

} // namespace gateway
