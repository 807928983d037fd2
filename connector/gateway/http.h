#pragma once
// The request and response as the guard, router and handlers see them,
// independent of the HTTP library, so they can be tested without sockets.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gateway {

struct Request {
    std::string method;
    std::string path;   // the target without its query
    std::string query;  // after "?", without it
    std::string host;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;   // at most the first kMaxBody bytes

    // First value of a header (names compared without case); nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    void set(std::string_view name, std::string value);  // replaces earlier values
    void remove(std::string_view name);
    std::optional<std::string> header(std::string_view name) const;
};

using Handler = std::function<void(const Request&, Response&)>;

inline constexpr size_t kMaxBody = 1 << 20;  // a request body is read through 1 MiB

// The plain-text error reply: any Content-Length dropped, text/plain,
// nosniff, the message and a line feed. Headers set before stay.
void httpError(Response& res, int status, std::string_view message);

} // namespace gateway
