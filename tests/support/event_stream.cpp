#include "support/event_stream.h"

#include <chrono>

namespace testing_support {

namespace asio = boost::asio;

EventStream::EventStream(int port, const std::string& path, const std::string& code) : socket_(io_) {
    boost::system::error_code ec;
    socket_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    // A failed connect does not throw: the stream counts as ended, so head gives status 0 and next
    // gives nullopt.
    if (ec) {
        ended_ = true;
        return;
    }
    asio::write(socket_, asio::buffer(requestText(port, {"GET", path, std::nullopt, pageHeaders(code)})), ec);
    if (ec) ended_ = true;
}

// A blocking read has no time limit, so one asynchronous read is started and the io_context runs
// for at most the given time.
bool EventStream::fill(double seconds) {
    if (ended_) return false;
    char buf[4096];
    bool got = false, done = false;
    boost::system::error_code result;
    socket_.async_read_some(asio::buffer(buf), [&](boost::system::error_code ec, size_t n) {
        done = true;
        result = ec;
        if (!ec) {
            buffer_.append(buf, n);
            got = true;
        }
    });
    // An io_context that ran out of work stays stopped; without restart, run_for would return at
    // once on the next call.
    io_.restart();
    io_.run_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
    if (!done) {
        // The handler refers to locals of this call, so it must have run before the return: cancel
        // makes it finish and run waits for that. Bytes it still delivers land in buffer_,
        // although false is returned.
        socket_.cancel();
        io_.restart();
        io_.run();
        return false;
    }
    if (result) ended_ = true;
    return got;
}

const HttpReply& EventStream::head(double seconds) {
    if (headRead_) return head_;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
        double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !fill(left)) {
            if (ended_ || left <= 0) break;
        }
    }
    // Set also when no head came, so a later call returns the same status 0 without waiting again.
    headRead_ = true;
    size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return head_;
    std::string text = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    size_t line = text.find("\r\n");
    std::string status = text.substr(0, line);
    if (status.size() >= 12) head_.status = std::stoi(status.substr(9, 3));
    while (line != std::string::npos) {
        size_t from = line + 2;
        line = text.find("\r\n", from);
        std::string field = text.substr(from, line == std::string::npos ? std::string::npos : line - from);
        size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        std::string name = field.substr(0, colon);
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t v = field.find_first_not_of(' ', colon + 1);
        head_.headers.emplace(name, v == std::string::npos ? "" : field.substr(v));
    }
    // A reply with a length is not a stream: its body is what follows.
    if (auto length = head_.header("content-length")) {
        size_t want = std::stoul(*length);
        while (buffer_.size() < want && fill(seconds)) {
        }
        head_.body = buffer_.substr(0, want);
        buffer_.erase(0, want);
    }
    return head_;
}

std::optional<std::string> EventStream::next(double seconds) {
    head(seconds);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        size_t end = buffer_.find("\n\n");
        while (end != std::string::npos) {
            std::string event = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            if (event.starts_with(":")) {
                ++comments_;
            } else {
                std::string data;
                // For "id: 3\ndata: X" the match is at 6, so the text from 12 on, X, is returned.
                // An event without a data field gives an empty string, not nullopt.
                size_t at = event.find("data: ");
                if (at != std::string::npos) data = event.substr(at + 6);
                return data;
            }
            end = buffer_.find("\n\n");
        }
        double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || ended_) return std::nullopt;
        fill(left);
    }
}

bool EventStream::endedWithin(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended_) {
        double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        fill(left);
    }
    return true;
}

void EventStream::close() {
    boost::system::error_code ec;
    socket_.close(ec);
    ended_ = true;
}

} // namespace testing_support
