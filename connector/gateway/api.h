#pragma once
// The adapter that turns an apiFunc into a JSON endpoint, and the JSON reply.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json.h"
#include "gateway/http.h"

namespace gateway {

// The decoded request body: a JSON object (empty for GET and empty bodies).
using Body = nlohmann::json;

struct Reply {
    int status = 200;
    core::Json value;
};

using apiFunc = std::function<Reply(const Request&, const Body&)>;

// One JSON value from the first 1 MiB of `bytes`; later bytes are not read.
// Empty or white-space bodies and null give the empty object.
core::Result<Body> decodeBody(std::string_view bytes);

Handler api(apiFunc f);

void writeJSON(Response& res, int status, const core::Json& value);

// A body key counts only as a JSON string (trimmed); anything else is "".
std::string bodyText(const Body& body, const std::string& key);
// A body key read only as a JSON number.
std::optional<double> bodyNumber(const Body& body, const std::string& key);

} // namespace gateway
