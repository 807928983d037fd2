#pragma once
// The adapter that turns an apiFunc into a JSON endpoint, and the JSON reply.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/handler.h"
#include "core/json.h"
#include "gateway/http.h"

namespace gateway {

using core::apiFunc;
using core::Body;
using core::Reply;

// One JSON value from the first 1 MiB of `bytes`; later bytes are not read.
// Empty or white-space bodies and null give the empty object.
core::Result<Body> decodeBody(std::string_view bytes);

Handler api(apiFunc f);

// A handler's reply as the response: JSON, or the bytes of a file with
// their own type (never sniffed).
void writeApiReply(Response& res, Reply reply);

// Replies past kInlineReply bytes are left to the server to write part by
// part (Response::json): the value is their only copy.
inline constexpr size_t kInlineReply = 65536;
void writeJSON(Response& res, int status, core::Json value);

// The same for a value already encoded (without the final line feed). The
// replies of a server short of threads or memory use it: destroying a JSON
// object allocates, and a destructor that runs out of memory ends the program.
void writeJSONText(Response& res, int status, std::string encoded);

} // namespace gateway
