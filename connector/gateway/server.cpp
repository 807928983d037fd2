#include "gateway/server.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/memory_reserve.h"
#include "gateway/api.h"
#include "gateway/handler_pool.h"
#include "gateway/request_head.h"
#include "platform/sys.h"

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
// A larger reply is written in parts of this size, each under the stall limit.
constexpr size_t kWritePart = 256 * 1024;
// A reply this large leaves memory behind that is worth handing back.
constexpr size_t kLargeReply = size_t(8) << 20;

// Where bodies that nobody keeps are read to: one buffer per I/O thread,
// whose contents are never looked at.
char* scratch() {
    thread_local std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kChunk);
    return buffer.get();
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<const App> app, std::shared_ptr<HandlerPool> pool,
               ServerLimits limits)
        : stream_(std::move(socket)), app_(std::move(app)), pool_(std::move(pool)), limits_(limits) {}

    void start() { nextRequest(); }

private:
    void nextRequest() {
        parser_.emplace();
        parser_->header_limit(std::uint32_t(limits_.headerBytes));
        parser_->body_limit(boost::none);
        body_.clear();
        bodySeen_ = 0;
        bodyCut_ = false;
        discardBody_ = false;
        if (first_ || buffer_.size() > 0) return readHeader();
        // A kept-alive connection waits for the first byte of its next request.
        stream_.expires_after(limits_.idle);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

    void readHeader() {
        first_ = false;
        requestStart_ = Clock::now();
        stream_.expires_after(limits_.headerRead);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) return refuse(431, "431 Request Header Fields Too Large");
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            return close();
        if (ec) return refuse(400, "400 Bad Request");
        if (!framingSound(parser_->get())) return refuse(400, "400 Bad Request");
        // What the guard and the handlers see is fixed here: fields of a
        // chunked trailer, read with the body, never join them.
        req_ = requestFromHead(parser_->get());
        // The guard judges the head alone: a refused request's body is never read.
        res_ = Response{};
        HeadVerdict verdict = app_->head ? app_->head(req_, res_) : HeadVerdict::ReadBody;
        if (verdict == HeadVerdict::Answered) return answerHead();
        discardBody_ = verdict == HeadVerdict::SkipBody;
        stream_.expires_at(requestStart_ + limits_.requestRead);
        // A client that waits for leave to send its body gets it at once.
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue") && !parser_->is_done()) {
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
        stream_.expires_never();
        bodyCut_ = !parser_->is_done();
        keepAlive_ = parser_->get().keep_alive() && !bodyCut_;
        head_ = req_.method == "HEAD";
        write(std::move(res_));
    }

    void readBody() {
        if (parser_->is_done()) return dispatch();
        if (bodySeen_ >= kMaxBody) {
            // The rest is never read; the connection closes after the reply.
            bodyCut_ = true;
            return dispatch();
        }
        auto& b = parser_->get().body();
        b.data = discardBody_ ? scratch() : chunk();
        b.size = std::min(kChunk, kMaxBody - bodySeen_);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == http::error::need_buffer) ec = {};
            // A malformed body (a bad chunk size, say) is answered; a client
            // that went away or ran out of time is not.
            if (ec && ec.category() == beast::error_code(http::error::bad_chunk).category() &&
                ec != http::error::partial_message && ec != http::error::end_of_stream)
                return self->refuse(400, "400 Bad Request");
            if (ec) return self->close();
            size_t room = std::min(kChunk, kMaxBody - self->bodySeen_);
            size_t got = room - self->parser_->get().body().size;
            if (!self->discardBody_) self->body_.append(self->chunk(), got);
            self->bodySeen_ += got;
            self->readBody();
        });
    }

    void dispatch() {
        stream_.expires_never();
        auto& msg = parser_->get();
        Request req = std::move(req_);
        req.body = std::move(body_);
        Response res = std::move(res_);
        keepAlive_ = msg.keep_alive() && !bodyCut_;
        head_ = req.method == "HEAD";
        // The status page, the greeting and preflights are quick and never
        // block: they are answered on this I/O thread. Everything else runs on
        // a handler thread, so a long shell or a scan holds up nobody.
        if (quick(req)) {
            respond(req, res);
            write(std::move(res));
            return;
        }
        bool started = pool_->run([self = shared_from_this(), req = std::move(req), res = std::move(res)]() mutable {
            self->respond(req, res);
            asio::post(self->stream_.get_executor(),
                       [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        });
        if (!started) {
            // No thread to be had: answered all the same, and the program goes on.
            Response busy;
            writeJSONText(busy, 503, R"({"error":"busy, try again"})");
            keepAlive_ = false;
            write(std::move(busy));
        }
    }

    static bool quick(const Request& req) {
        return req.method == "OPTIONS" || req.path == "/" || req.path == "/v1/hello";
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
        size_t length = res.json ? res.json->size() : res.body.size();
        bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
        if (!bodiless && !head_ && length > kWritePart) return writeInParts(std::move(res), length);
        auto msg = std::make_shared<http::response<http::string_body>>();
        msg->version(11);
        msg->result(unsigned(res.status));
        for (auto& [k, v] : res.headers)
            if (!beast::iequals(k, "Content-Length")) msg->insert(k, v);
        msg->keep_alive(keepAlive_);
        if (bodiless) {
            // No body and no length for these.
        } else if (head_) {
            msg->content_length(length);
        } else {
            if (res.json) res.json->next(res.body, length);
            msg->body() = std::move(res.body);
            msg->prepare_payload();
        }
        stream_.expires_after(limits_.writeStall);
        http::async_write(stream_, *msg, [self = shared_from_this(), msg](beast::error_code ec, size_t) {
            self->afterWrite(ec, false);
        });
    }

    // A large reply: the head, then the body a part at a time, each part
    // escaped only when its turn comes; a client that takes no part for the
    // stall limit loses the reply, and its memory is freed.
    struct Outgoing {
        http::response<http::empty_body> head;
        std::optional<http::response_serializer<http::empty_body>> serializer;
        Response res;
        std::string part;
        size_t sent = 0;
    };

    void writeInParts(Response res, size_t length) {
        auto out = std::make_shared<Outgoing>();
        out->head.version(11);
        out->head.result(unsigned(res.status));
        for (auto& [k, v] : res.headers)
            if (!beast::iequals(k, "Content-Length")) out->head.insert(k, v);
        out->head.keep_alive(keepAlive_);
        out->head.content_length(length);
        out->res = std::move(res);
        out->serializer.emplace(out->head);
        largeReply_ = length > kLargeReply;
        stream_.expires_after(limits_.writeStall);
        auto& serializer = *out->serializer;
        http::async_write_header(stream_, serializer,
                                 [self = shared_from_this(), out](beast::error_code ec, size_t) mutable {
                                     if (ec) {
                                         out.reset();
                                         return self->afterWrite(ec, self->largeReply_);
                                     }
                                     self->writePart(std::move(out));
                                 });
    }

    void writePart(std::shared_ptr<Outgoing> out) {
        asio::const_buffer part;
        if (out->res.json) {
            out->part.clear();
            out->res.json->next(out->part, kWritePart);
            part = asio::buffer(out->part);
        } else {
            size_t n = std::min(kWritePart, out->res.body.size() - out->sent);
            part = asio::buffer(out->res.body.data() + out->sent, n);
            out->sent += n;
        }
        if (part.size() == 0) {
            out.reset();
            return afterWrite({}, largeReply_);
        }
        stream_.expires_after(limits_.writeStall);
        asio::async_write(stream_, part, [self = shared_from_this(), out](beast::error_code ec, size_t) mutable {
            if (ec) {
                out.reset();
                return self->afterWrite(ec, self->largeReply_);
            }
            self->writePart(std::move(out));
        });
    }

    // `large`: the reply's memory, now freed, is worth handing back.
    void afterWrite(beast::error_code ec, bool large) {
        if (large) sys::returnFreeMemory();
        if (!ec && bodyCut_) return drainAndClose();
        if (ec || !keepAlive_) return close();
        nextRequest();
    }

    // An answer of the server itself; the connection closes after it.
    void refuse(int status, std::string text) {
        Response res;
        res.status = status;
        res.set("Content-Type", "text/plain; charset=utf-8");
        res.body = std::move(text);
        keepAlive_ = false;
        head_ = false;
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
        body_ = std::string();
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

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::buffer_body>> parser_;
    std::string body_;
    size_t bodySeen_ = 0;  // body bytes read, kept or not
    bool bodyCut_ = false;
    bool discardBody_ = false;  // nothing on the request's path reads a body
    size_t drained_ = 0;
    Request req_;
    Response res_;  // what the head check set (the CORS headers) for the handler to go on with
    bool keepAlive_ = false;
    bool head_ = false;
    bool first_ = true;
    bool largeReply_ = false;
    // The body buffer, made when a body arrives: idle connections stay small.
    std::unique_ptr<char[]> chunk_;
    char* chunk() {
        if (!chunk_) chunk_ = std::make_unique<char[]>(kChunk);
        return chunk_.get();
    }
    Clock::time_point requestStart_;
    std::shared_ptr<const App> app_;
    std::shared_ptr<HandlerPool> pool_;
    ServerLimits limits_;
};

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
            std::make_shared<Connection>(std::move(s), app, pool, limits)->start();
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
        if (auto st = sys::prepareListener(std::intptr_t(l.acceptor->native_handle())); !st)
            return core::fail("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + st.error().message);
        l.acceptor->bind(ep, ec);
    }
    if (!ec) l.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return core::fail("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    return l;
}

core::Error serve(Listener& listener, Handler handler, ServerLimits limits) {
    return serve(listener, App{nullptr, std::move(handler)}, limits);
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
        try {
            threads.emplace_back(runIo, std::ref(*io));
        } catch (const std::exception&) {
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
