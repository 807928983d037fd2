#include "gateway/live_stream.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>

namespace gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {
// How far a client may fall behind; events are small, so a client this far
// behind reads nothing.
constexpr size_t kBehind = 65536;

std::string headText(const Response& head) {
    auto reason = beast::http::obsolete_reason(beast::http::int_to_status(unsigned(head.status)));
    std::string text = "HTTP/1.1 " + std::to_string(head.status) + " " + std::string(reason) + "\r\n";
    for (const auto& [k, v] : head.headers)
        if (!beast::iequals(k, "Content-Length") && !beast::iequals(k, "Connection")) text += k + ": " + v + "\r\n";
    // No length: the body ends when the connection does.
    return text + "Connection: close\r\n\r\n";
}
} // namespace

LiveStream::LiveStream(beast::tcp_stream& stream, WriteLimits limits, std::shared_ptr<void> owner)
    : stream_(stream), limits_(limits), owner_(std::move(owner)) {}

void LiveStream::post(std::function<void()> f) { asio::post(stream_.get_executor(), std::move(f)); }

void LiveStream::start(const Response& head) {
    {
        std::lock_guard<std::mutex> hold(m_);
        queued_.insert(0, headText(head));
    }
    // So that a small event leaves at once.
    beast::error_code ignored;
    stream_.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    flush();
    watch();
}

bool LiveStream::send(std::string bytes) {
    std::function<void()> gone;
    {
        std::lock_guard<std::mutex> hold(m_);
        if (gone_) return false;
        if (queued_.size() + bytes.size() > kBehind) {
            gone_ = true;
            gone = std::move(goneFn_);
        } else {
            queued_ += bytes;
            if (!flushPosted_) {
                flushPosted_ = true;
                post([self = shared_from_this()] { self->flush(); });
            }
            return true;
        }
    }
    if (gone) gone();
    return false;
}

void LiveStream::onGone(std::function<void()> f) {
    {
        std::lock_guard<std::mutex> hold(m_);
        if (!gone_) {
            goneFn_ = std::move(f);
            return;
        }
    }
    f();
}

void LiveStream::flush() {
    if (writing_ || closed_) return;
    {
        std::lock_guard<std::mutex> hold(m_);
        flushPosted_ = false;
        out_.swap(queued_);
        queued_.clear();
    }
    if (out_.empty()) {
        if (finishing_) complete();
        return;
    }
    writing_ = true;
    stream_.expires_after(limits_.stall);
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
        self->writing_ = false;
        self->out_.clear();
        // The watch's read waits on the same timer: it must not time out.
        self->stream_.expires_never();
        if (ec) {
            self->markGone();
            if (self->finishing_) self->complete();
            return;
        }
        self->flush();
    });
}

// The client sends nothing on a stream: any end of its side, a reset
// included, means it has gone. Bytes it sends are dropped.
void LiveStream::watch() {
    stream_.socket().async_read_some(asio::buffer(seen_), [self = shared_from_this(), owner = owner_](
                                                               beast::error_code ec, size_t) {
        if (ec) return self->markGone();
        if (!self->closed_) self->watch();
    });
}

void LiveStream::markGone() {
    std::function<void()> gone;
    {
        std::lock_guard<std::mutex> hold(m_);
        if (gone_) return;
        gone_ = true;
        gone = std::move(goneFn_);
    }
    if (gone) gone();
}

void LiveStream::finish(std::function<void()> done) {
    post([self = shared_from_this(), done = std::move(done)]() mutable {
        self->finishing_ = true;
        self->done_ = std::move(done);
        if (!self->writing_) self->flush();
    });
}

void LiveStream::complete() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
    markGone();
    auto done = std::move(done_);
    if (done) done();
    owner_.reset();
}

} // namespace gateway
