#include "gateway/http.h"

#include <algorithm>

#include "core/text.h"

namespace gateway {

void Response::set(std::string_view name, std::string value) {
    remove(name);
    headers.emplace_back(std::string(name), std::move(value));
}

void Response::remove(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return core::equalIgnoringAsciiCase(h.first, name); });
}

void httpError(Response& res, int status, std::string_view message) {
    res.remove("Content-Length");
    res.set("Content-Type", "text/plain; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.status = status;
    res.body = std::string(message) + "\n";
    res.json.reset();
    res.source.reset();
    res.stream = nullptr;
}

} // namespace gateway
