#pragma once
// Writes a Response on a connection's stream: whole, or a large one the head
// first and then the body a part at a time, each part escaped only when its
// turn comes, so that the reply's JSON is never held twice.
#include <chrono>
#include <functional>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "gateway/http.h"

namespace gateway {

struct ReplyFraming {
    bool keepAlive = false;
    bool head = false;  // the answer to HEAD: the length, and no body
};

// Called once the reply is written or lost; `large`: the reply's memory, now
// freed, is worth handing back to the system.
using ReplyDone = std::function<void(boost::beast::error_code ec, bool large)>;

// `done` keeps the stream's owner alive. A client that takes no part of the
// reply for `stall` loses it.
void writeReply(boost::beast::tcp_stream& stream, Response res, ReplyFraming framing,
                std::chrono::milliseconds stall, ReplyDone done);

} // namespace gateway
