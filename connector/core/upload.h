#pragma once
// The contract of a route whose body goes to a file: the route opens a sink
// once the guard has passed the request's head, and the gateway hands it
// the body as it arrives.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/handler.h"

namespace core {

class BodySink {
public:
    // A sink that never finished removes what it wrote.
    virtual ~BodySink() = default;
    // The next bytes; a reply ends the upload with that answer (a full disk).
    virtual std::optional<Reply> write(std::string_view bytes) = 0;
    // Every byte has come: the file for the handler, or the answer.
    virtual std::expected<std::shared_ptr<const BodyFile>, Reply> finish() = 0;
};

// Before any byte of the body is read, with the head and its declared
// length (none for a chunked body): the sink, or the answer that refuses
// the request.
using OpenUpload =
    std::function<std::expected<std::unique_ptr<BodySink>, Reply>(const Request& head, std::optional<std::uint64_t> length)>;

} // namespace core
