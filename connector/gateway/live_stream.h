#pragma once
// A streamed reply on a connection: the head at once, without a length, then
// the bytes that the body sends from its handler thread, in order. A client
// that closes its side, takes no part for the stall limit, or falls more
// than 64 KiB behind is gone: the body is told, and the stream ends.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/beast/core/tcp_stream.hpp>

#include "core/stream.h"
#include "gateway/http.h"
#include "gateway/reply_writer.h"

namespace gateway {

class LiveStream : public core::ReplyStream, public std::enable_shared_from_this<LiveStream> {
public:
    // `owner` keeps the stream's connection alive until the end.
    LiveStream(boost::beast::tcp_stream& stream, WriteLimits limits, std::shared_ptr<void> owner);

    // On the I/O thread: the head goes, and the watch for the client's end begins.
    void start(const Response& head);
    bool send(std::string bytes) override;
    void onGone(std::function<void()> f) override;
    // Once the body has returned, from any thread: what is queued goes, the
    // connection closes, then `done` runs on the I/O thread.
    void finish(std::function<void()> done);

private:
    void post(std::function<void()> f);
    void flush();
    void watch();
    void markGone();
    void complete();

    boost::beast::tcp_stream& stream_;
    WriteLimits limits_;
    std::shared_ptr<void> owner_;

    std::mutex m_;
    std::string queued_;
    bool gone_ = false;
    bool flushPosted_ = false;
    std::function<void()> goneFn_;

    // The I/O thread's alone.
    std::string out_;
    bool writing_ = false;
    bool finishing_ = false;
    bool closed_ = false;
    char seen_[64];
    std::function<void()> done_;
};

} // namespace gateway
