#include "gateway/connection.h"

#include <algorithm>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "gateway/api.h"
#include "gateway/live_stream.h"
#include "gateway/reply_writer.h"
#include "gateway/request_head.h"
#include "platform/net.h"
#include "platform/system.h"

namespace gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// After a reply to a body that was not read to its end.
constexpr size_t kDrainBytes = size_t(64) << 20;
constexpr std::chrono::seconds kDrainTime{5};
// Body bytes read at a time.
constexpr size_t kChunk = 65536;
// An upload's bytes read at a time: a read of a few kilobytes costs as much
// as one of a megabyte (under Wine ten times as much).
constexpr size_t kUploadPart = size_t(1) << 20;

// Where bodies that nobody keeps are read to: one buffer per I/O thread,
// whose contents are never looked at.
char* scratch() {
    thread_local std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kChunk);
    return buffer.get();
}

// One request, from its first byte to the end of its reply.
struct Exchange {
    Clock::time_point start = Clock::now();
    http::request_parser<http::buffer_body> parser;
    std::string body;
    size_t bodySeen = 0;  // body bytes read, kept or not
    bool bodyCut = false;  // the rest of the body is never read
    bool discardBody = false;  // nothing on the request's path reads a body
    RouteRules rules;  // of the request's route
    std::unique_ptr<core::BodySink> sink;  // where an upload's body goes as it comes
    std::shared_ptr<const core::BodyFile> bodyFile;  // and the file it became
    std::uint64_t uploadLeft = 0;  // bytes of the upload still to come
    Request req;
    Response res;  // what the head check set (the CORS headers) for the handler to go on with
    ReplyFraming framing;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<const App> app, std::shared_ptr<HandlerPool> pool,
               ServerLimits limits)
        : stream_(std::move(socket)), app_(std::move(app)), pool_(std::move(pool)), limits_(limits) {}

    void nextRequest() {
        if (first_ || buffer_.size() > 0) return readHeader();
        // A kept-alive connection waits for the first byte of its next request.
        stream_.expires_after(limits_.idle);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

private:
    void readHeader() {
        first_ = false;
        auto& ex = exchange_.emplace();
        ex.parser.header_limit(std::uint32_t(limits_.headerBytes));
        ex.parser.body_limit(boost::none);
        stream_.expires_after(limits_.headerRead);
        http::async_read_header(stream_, buffer_, ex.parser,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) return refuse(431, "431 Request Header Fields Too Large");
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            return close();
        if (ec) return refuse(400, "400 Bad Request");
        auto& ex = *exchange_;
        if (!framingSound(ex.parser.get())) return refuse(400, "400 Bad Request");
        // What the guard and the handlers see is fixed here: fields of a
        // chunked trailer, read with the body, never join them.
        ex.req = requestFromHead(ex.parser.get());
        // The guard judges the head alone: a refused request's body is never read.
        if (app_->routes) ex.rules = app_->routes->find(ex.req.path).rules;
        HeadVerdict verdict = app_->head ? app_->head(ex.req, ex.rules, ex.res) : HeadVerdict::ReadBody;
        if (verdict == HeadVerdict::Answered) return answerHead();
        ex.discardBody = verdict == HeadVerdict::SkipBody;
        if (ex.rules.upload && !ex.discardBody) {
            // The route decides on the head alone whether its body is taken.
            std::optional<std::uint64_t> length;
            if (auto n = ex.parser.content_length()) length = *n;
            auto opened = (*ex.rules.upload)(ex.req, length);
            if (!opened) {
                writeApiReply(ex.res, std::move(opened.error()));
                return answerHead();
            }
            ex.sink = std::move(*opened);
            ex.uploadLeft = *length;
        }
        stream_.expires_at(ex.start + limits_.requestRead);
        // A client that waits for leave to send its body gets it at once.
        if (beast::iequals(ex.parser.get()[http::field::expect], "100-continue") && !ex.parser.is_done()) {
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(stream_, *go, [self = shared_from_this(), go](beast::error_code ec, size_t) {
                if (ec) return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    // The answer of the head check; a body still to come is not read, and
    // the connection closes after the answer.
    void answerHead() {
        auto& ex = *exchange_;
        stream_.expires_never();
        ex.bodyCut = !ex.parser.is_done();
        ex.framing = {ex.parser.get().keep_alive() && !ex.bodyCut, ex.req.method == "HEAD"};
        write(std::move(ex.res));
    }

    void readBody() {
        auto& ex = *exchange_;
        if (ex.sink) return readUpload();
        if (ex.parser.is_done()) return dispatch();
        if (ex.bodySeen >= ex.rules.bodyLimit) {
            // The rest is never read; the connection closes after the reply.
            ex.bodyCut = true;
            return dispatch();
        }
        auto& b = ex.parser.get().body();
        b.data = ex.discardBody ? scratch() : chunk();
        b.size = std::min(kChunk, ex.rules.bodyLimit - ex.bodySeen);
        http::async_read(stream_, buffer_, ex.parser, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == http::error::need_buffer) ec = {};
            // A malformed body (a bad chunk size, say) is answered; a client
            // that went away or ran out of time is not.
            if (ec && ec.category() == beast::error_code(http::error::bad_chunk).category() &&
                ec != http::error::partial_message && ec != http::error::end_of_stream)
                return self->refuse(400, "400 Bad Request");
            if (ec) return self->close();
            auto& ex = *self->exchange_;
            size_t room = std::min(kChunk, ex.rules.bodyLimit - ex.bodySeen);
            size_t got = room - ex.parser.get().body().size;
            if (!ex.discardBody) ex.body.append(self->chunk(), got);
            ex.bodySeen += got;
            self->readBody();
        });
    }

    // An upload's body goes to its sink a part at a time, however long it
    // takes, as long as no read waits longer than a request may take whole.
    // Its length is known (the route refuses any other), so the bytes go
    // from the socket to the sink without the parser: one copy less, and
    // reads as large as the system has bytes for.
    void readUpload() {
        auto& ex = *exchange_;
        if (ex.uploadLeft == 0) {
            auto file = ex.sink->finish();
            ex.sink.reset();
            uploadChunk_.reset();
            if (!file) {
                writeApiReply(ex.res, std::move(file.error()));
                return answerHead();
            }
            ex.bodyFile = std::move(*file);
            return dispatch();
        }
        // What came with the head first.
        if (buffer_.size() > 0) {
            size_t n = size_t(std::min<std::uint64_t>(buffer_.size(), ex.uploadLeft));
            if (!toSink(std::string_view(static_cast<const char*>(buffer_.data().data()), n))) return;
            buffer_.consume(n);
            return readUpload();
        }
        if (!uploadChunk_) uploadChunk_ = std::make_unique<char[]>(kUploadPart);
        size_t want = size_t(std::min<std::uint64_t>(kUploadPart, ex.uploadLeft));
        stream_.expires_after(limits_.requestRead);
        stream_.async_read_some(asio::buffer(uploadChunk_.get(), want), [self = shared_from_this()](beast::error_code ec, size_t n) {
            // A client that goes away or stalls leaves nothing behind: the
            // sink goes with the exchange.
            if (ec) return self->close();
            if (!self->toSink(std::string_view(self->uploadChunk_.get(), n))) return;
            self->readUpload();
        });
    }

    // False when the sink refused the bytes; its answer is then on its way.
    bool toSink(std::string_view bytes) {
        auto& ex = *exchange_;
        ex.uploadLeft -= bytes.size();
        if (auto stop = ex.sink->write(bytes)) {
            ex.sink.reset();
            uploadChunk_.reset();
            writeApiReply(ex.res, std::move(*stop));
            answerHead();
            return false;
        }
        return true;
    }

    void dispatch() {
        auto& ex = *exchange_;
        stream_.expires_never();
        Request req = std::move(ex.req);
        req.body = std::move(ex.body);
        req.bodyFile = std::move(ex.bodyFile);
        Response res = std::move(ex.res);
        ex.framing = {ex.parser.get().keep_alive() && !ex.bodyCut, req.method == "HEAD"};
        // Routes that are quick and never block (the status page, the
        // greeting) are answered on this I/O thread. Everything else runs on
        // a handler thread, so a long shell or a scan holds up nobody.
        if (ex.rules.runsOn == RunsOn::IoThread) {
            respond(req, res);
            write(std::move(res));
            return;
        }
        // Asked by a long run, which ends once its client has gone.
        req.clientGone = [socket = std::intptr_t(stream_.socket().native_handle())] {
            return platform::peerHasGone(socket);
        };
        // Each hands its hold on the connection to the I/O thread with the
        // reply: nothing that the handler threads keep may hold a connection
        // past its io_context, which may go once the reply is out.
        auto job = [self = shared_from_this(), req = std::move(req), res = std::move(res)]() mutable {
            self->respond(req, res);
            if (res.stream) return self->streamOut(std::move(res));
            auto home = self->stream_.get_executor();
            asio::post(home, [self = std::move(self), res = std::move(res)]() mutable { self->write(std::move(res)); });
        };
        auto noThread = [self = shared_from_this()]() mutable {
            auto home = self->stream_.get_executor();
            asio::post(home, [self = std::move(self)] { self->answerBusy(); });
        };
        if (!pool_->run(std::move(job), std::move(noThread))) answerBusy();
    }

    // On the handler thread: the head goes at once, then the body sends its
    // bytes from here until it returns; the connection closes after them.
    void streamOut(Response res) {
        auto body = std::move(res.stream);
        auto live = std::make_shared<LiveStream>(stream_, limits_.write, shared_from_this());
        asio::post(stream_.get_executor(), [live, res = std::move(res)] { live->start(res); });
        try {
            body(*live);
        } catch (const std::exception&) {
            // What was sent stands; the stream ends here.
        }
        live->finish([self = shared_from_this()] { self->exchange_.reset(); });
    }

    // No thread to be had: answered all the same, and the program goes on.
    void answerBusy() {
        Response busy;
        writeJSONText(busy, 503, R"({"error":"busy, try again"})");
        exchange_->framing.keepAlive = false;
        write(std::move(busy));
    }

    void respond(const Request& req, Response& res) {
        try {
            app_->handler(req, res);
        } catch (const std::exception&) {
            res = Response{};
            writeJSONText(res, 500, R"({"error":"internal error"})");
        }
    }

    void write(Response res) {
        writeReply(stream_, std::move(res), exchange_->framing, limits_.write,
                   [self = shared_from_this()](beast::error_code ec, bool large) { self->afterWrite(ec, large); });
    }

    // The request ends with its reply.
    void afterWrite(beast::error_code ec, bool large) {
        if (large) platform::returnFreeMemory();
        bool cut = exchange_->bodyCut;
        bool keepAlive = exchange_->framing.keepAlive;
        exchange_.reset();
        if (!ec && cut) return drainAndClose();
        if (ec || !keepAlive) return close();
        nextRequest();
    }

    // An answer of the server itself; the connection closes after it.
    void refuse(int status, std::string_view text) {
        Response res;
        httpError(res, status, text);
        exchange_->framing = {};
        stream_.expires_never();
        write(std::move(res));
    }

    // The client may still be sending the body we stopped reading: closing now
    // would reset the connection and could cost it the reply. Our side is shut
    // and what still comes is read and dropped, up to a bound, into the
    // thread's scratch buffer: the connection keeps no buffer of its own.
    void drainAndClose() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        buffer_.clear();
        buffer_.shrink_to_fit();
        chunk_.reset();
        drained_ = 0;
        stream_.expires_after(kDrainTime);
        drainSome();
    }

    void drainSome() {
        stream_.async_read_some(asio::buffer(scratch(), kChunk), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ >= kDrainBytes) return self->close();
            self->drainSome();
        });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    // The body buffer, made when a body arrives: idle connections stay small.
    char* chunk() {
        if (!chunk_) chunk_ = std::make_unique<char[]>(kChunk);
        return chunk_.get();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;  // bytes read past a request belong to the next
    std::optional<Exchange> exchange_;  // the request under way, if any
    std::unique_ptr<char[]> chunk_;
    std::unique_ptr<char[]> uploadChunk_;  // while an upload comes
    size_t drained_ = 0;
    bool first_ = true;
    std::shared_ptr<const App> app_;
    std::shared_ptr<HandlerPool> pool_;
    ServerLimits limits_;
};

} // namespace

void startConnection(tcp::socket socket, std::shared_ptr<const App> app, std::shared_ptr<HandlerPool> pool,
                     ServerLimits limits) {
    std::make_shared<Connection>(std::move(socket), std::move(app), std::move(pool), limits)->nextRequest();
}

} // namespace gateway
