#pragma once
// The contract between the API and its handlers: the request as handlers see
// it (independent of the HTTP library), the decoded JSON body, and the reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/lease.h"
#include "core/stream.h"
#include "core/transfer.h"

namespace core {

using Headers = std::vector<std::pair<std::string, std::string>>;

// First value of a header, names compared without case; nullopt when absent.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

struct Request {
    std::string method;
    std::string path;   // the target without its query
    std::string query;  // after "?", without it
    std::string host;
    Headers headers;    // in arrival order
    std::string body;   // at most the first 1 MiB
    // On the routes that take files: the body, in a file.
    std::shared_ptr<const BodyFile> bodyFile;
    // Whether the client has gone away; may be asked from any thread while
    // the handler runs. Empty where nobody watches.
    std::function<bool()> clientGone;

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

// The decoded request body: a JSON object (empty for GET and empty bodies).
using Body = nlohmann::json;

struct Reply {
    int status = 200;
    Json value;
    // What the value's memory is counted against (a run's output share):
    // kept until the reply is written.
    Lease hold = {};
    // A reply that is not JSON: its Content-Type, and its bytes in `bytes`
    // or, when there are many, from `source`.
    std::string type = {};
    std::string bytes = {};
    std::shared_ptr<ByteSource> source = {};
    // Or a stream: the head goes at once, without a length, and the body's
    // bytes as it sends them; the connection closes when it returns.
    StreamBody stream = {};
};

// Every API handler: the request and its body in, a status and a reply out.
using apiFunc = std::function<Reply(const Request&, const Body&)>;

// A body key counts only as a JSON string (trimmed); anything else is "".
std::string bodyText(const Body& body, const std::string& key);
// A body key read only as a JSON number.
std::optional<double> bodyNumber(const Body& body, const std::string& key);

} // namespace core
