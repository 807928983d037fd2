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

// How slow a client may take a reply: no part may wait longer than `stall`,
// and a reply in parts must keep `paceBytes` per `paceTime` counted from its
// first byte (the first `paceBytes` get `paceTime` whatever their size), so a
// client that reads just fast enough never to stall holds no reply, and the
// memory counted against it, for hours.
struct WriteLimits {
    std::chrono::milliseconds stall{30'000};
    size_t paceBytes = size_t(1) << 20;
    std::chrono::milliseconds paceTime{10'000};
};

// Called once the reply is written or lost; `large`: the reply's memory, now
// freed, is worth handing back to the system.
using ReplyDone = std::function<void(boost::beast::error_code ec, bool large)>;

// `done` keeps the stream's owner alive. A client slower than `limits` loses
// the reply. The response (its `hold` with it) is let go before `done` runs.
void writeReply(boost::beast::tcp_stream& stream, Response res, ReplyFraming framing, WriteLimits limits,
                ReplyDone done);

} // namespace gateway
