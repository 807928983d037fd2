#pragma once
// A page's side of a live list: one request, then the reply's head and its
// events as they come, each read with a time limit.
#include <optional>
#include <string>

#include <boost/asio.hpp>

#include "support/http_client.h"

namespace testing_support {

class EventStream {
public:
    // Sends a GET of `path` with the page's headers and `code`.
    EventStream(int port, const std::string& path, const std::string& code);
    // The status and headers of the reply (read once); status 0 without one.
    const HttpReply& head(double seconds = 30);
    // The data of the next event ("data: X" gives X); comments are skipped
    // and counted. nullopt when none came in time, or the stream ended.
    std::optional<std::string> next(double seconds);
    int comments() const { return comments_; }
    // True once the server has closed the stream within `seconds`.
    bool endedWithin(double seconds);
    void close();

private:
    bool fill(double seconds);  // reads more; false on a time-out or the end
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string buffer_;
    HttpReply head_;
    bool headRead_ = false;
    bool ended_ = false;
    int comments_ = 0;
};

} // namespace testing_support
