#pragma once
// A reply that goes out while it is made: a live list's events. The handler
// gives the gateway a body function, which runs on a handler thread once the
// head has gone and sends its bytes as they come, until it returns.
#include <functional>
#include <string>

namespace core {

class ReplyStream {
public:
    virtual ~ReplyStream() = default;
    // Bytes for the client, in order. False once the client has gone, or has
    // fallen so far behind that the stream gave up on it: the body should
    // return.
    virtual bool send(std::string bytes) = 0;
    // `f` runs once, on another thread, when the client is seen gone (at
    // once when it already is): to end a run that waits for nothing else.
    virtual void onGone(std::function<void()> f) = 0;
};

using StreamBody = std::function<void(ReplyStream&)>;

} // namespace core
