#include "gateway/reply_writer.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

namespace gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A larger reply is written in parts of this size, each under the stall limit.
constexpr size_t kWritePart = 256 * 1024;
// A reply this large leaves memory behind that is worth handing back.
constexpr size_t kLargeReply = size_t(8) << 20;

using Clock = std::chrono::steady_clock;

// A large reply on its way: the client that takes no part for the stall
// limit, or falls behind the pace, loses it, and its memory is freed.
struct Outgoing {
    Outgoing(beast::tcp_stream& s, WriteLimits l, ReplyDone d) : stream(s), limits(l), done(std::move(d)) {}
    beast::tcp_stream& stream;
    WriteLimits limits;
    Clock::time_point start = Clock::now();
    ReplyDone done;
    bool large = false;
    http::response<http::empty_body> head;
    std::optional<http::response_serializer<http::empty_body>> serializer;
    Response res;
    std::string part;
    size_t sent = 0;     // of the body, when it is not JSON
    size_t written = 0;  // of the body, whatever it is
    size_t length = 0;   // of the whole body

    // When the body's first `bytes` must have gone: the stall limit from
    // now, or the pace's time for them, whichever comes first.
    Clock::time_point due(size_t bytes) const {
        auto paced = std::chrono::duration_cast<Clock::duration>(
            limits.paceTime * (double(std::max(bytes, limits.paceBytes)) / double(limits.paceBytes)));
        return std::min(Clock::now() + limits.stall, start + paced);
    }
};

// The reply's memory goes before `done` runs.
void finish(std::shared_ptr<Outgoing> out, beast::error_code ec) {
    ReplyDone done = std::move(out->done);
    bool large = out->large;
    out.reset();
    done(ec, large);
}

// The next part of a body read from its source; an error, or a source that
// ends before its size, ends the reply short.
bool readPart(Outgoing& out, size_t length, asio::const_buffer& part) {
    size_t want = size_t(std::min<std::uint64_t>(kWritePart, length - out.written));
    out.part.resize(kWritePart);
    size_t have = 0;
    while (have < want) {
        auto n = out.res.source->read(out.part.data() + have, want - have);
        if (!n || *n == 0) break;
        have += *n;
    }
    part = asio::buffer(out.part.data(), have);
    return have == want;
}

void writePart(std::shared_ptr<Outgoing> out) {
    asio::const_buffer part;
    if (out->res.source) {
        if (!readPart(*out, out->length, part))
            return finish(std::move(out), make_error_code(boost::system::errc::io_error));
    } else if (out->res.json) {
        out->part.clear();
        out->res.json->next(out->part, kWritePart);
        part = asio::buffer(out->part);
    } else {
        size_t n = std::min(kWritePart, out->res.body.size() - out->sent);
        part = asio::buffer(out->res.body.data() + out->sent, n);
        out->sent += n;
    }
    if (part.size() == 0) return finish(std::move(out), {});
    out->written += part.size();
    out->stream.expires_at(out->due(out->written));
    auto& stream = out->stream;
    asio::async_write(stream, part, [out](beast::error_code ec, size_t) mutable {
        if (ec) return finish(std::move(out), ec);
        writePart(std::move(out));
    });
}

void writeInParts(beast::tcp_stream& stream, Response res, size_t length, ReplyFraming framing,
                  WriteLimits limits, ReplyDone done) {
    auto out = std::make_shared<Outgoing>(stream, limits, std::move(done));
    out->head.version(11);
    out->head.result(unsigned(res.status));
    for (auto& [k, v] : res.headers)
        if (!beast::iequals(k, "Content-Length")) out->head.insert(k, v);
    out->head.keep_alive(framing.keepAlive);
    out->head.content_length(length);
    out->res = std::move(res);
    out->length = length;
    out->serializer.emplace(out->head);
    out->large = length > kLargeReply;
    // What the system queues for the client is written but not taken: kept
    // to about two parts, the pace counts what the client took, not
    // megabytes that a system's own buffer grew to hold, and a slow client
    // holds no more than that of the system's memory either.
    beast::error_code ignored;
    stream.socket().set_option(asio::socket_base::send_buffer_size(int(kWritePart)), ignored);
    stream.expires_at(out->due(0));
    auto& serializer = *out->serializer;
    http::async_write_header(stream, serializer, [out](beast::error_code ec, size_t) mutable {
        if (ec) return finish(std::move(out), ec);
        writePart(std::move(out));
    });
}

} // namespace

void writeReply(beast::tcp_stream& stream, Response res, ReplyFraming framing, WriteLimits limits,
                ReplyDone done) {
    size_t length = res.source ? size_t(res.source->size()) : res.json ? res.json->size() : res.body.size();
    bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
    if (!bodiless && !framing.head && (length > kWritePart || res.source))
        return writeInParts(stream, std::move(res), length, framing, limits, std::move(done));
    auto msg = std::make_shared<http::response<http::string_body>>();
    msg->version(11);
    msg->result(unsigned(res.status));
    for (auto& [k, v] : res.headers)
        if (!beast::iequals(k, "Content-Length")) msg->insert(k, v);
    msg->keep_alive(framing.keepAlive);
    if (bodiless) {
        // No body and no length for these.
    } else if (framing.head) {
        msg->content_length(length);
    } else {
        if (res.json) res.json->next(res.body, length);
        msg->body() = std::move(res.body);
        msg->prepare_payload();
    }
    // One write of at most a part: under the stall limit alone.
    stream.expires_after(limits.stall);
    http::async_write(stream, *msg, [msg, hold = std::move(res.hold), done = std::move(done)](
                                        beast::error_code ec, size_t) mutable {
        msg.reset();
        hold.release();
        done(ec, false);
    });
}

} // namespace gateway
