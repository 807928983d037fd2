#pragma once
// The response as the guard, router and handlers see it, independent of the
// HTTP library, so they can be tested without sockets.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/handler.h"
#include "core/json.h"

namespace gateway {

using core::Request;

struct Response {
    int status = 200;
    core::Headers headers;
    std::string body;
    // A large JSON reply in place of `body`, written part by part.
    std::shared_ptr<core::JsonWriter> json;
    // Or bytes read a part at a time as they are written (a file).
    std::shared_ptr<core::ByteSource> source;
    // Or bytes sent as they are made, until the body returns.
    core::StreamBody stream;
    // Kept until the reply has been written or lost: the budget that the
    // reply's memory is counted against.
    core::Lease hold = {};

    void set(std::string_view name, std::string value);  // replaces earlier values
    void remove(std::string_view name);
    std::optional<std::string> header(std::string_view name) const { return core::findHeader(headers, name); }
};

using Handler = std::function<void(const Request&, Response&)>;

// What the check of a request's head decides, before any byte of its body
// is read.
enum class HeadVerdict {
    Answered,  // the response holds the whole answer; the body is never read
    ReadBody,  // on to the handler, with the body
    SkipBody,  // on to the handler; nothing on its path reads a body
};
inline constexpr size_t kMaxBody = 1 << 20;  // a request body is read through 1 MiB

// The plain-text error reply: any Content-Length dropped, text/plain,
// nosniff, the message and a line feed. Headers set before stay.
void httpError(Response& res, int status, std::string_view message);

} // namespace gateway
