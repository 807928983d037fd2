#include "gateway/http.h"

#include <algorithm>

#include "core/text.h"

namespace gateway {
namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && core::asciiLower(a) == core::asciiLower(b);
}
} // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return std::nullopt;
}

void Response::set(std::string_view name, std::string value) {
    remove(name);
    headers.emplace_back(std::string(name), std::move(value));
}

void Response::remove(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return std::nullopt;
}

void httpError(Response& res, int status, std::string_view message) {
    res.remove("Content-Length");
    res.set("Content-Type", "text/plain; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.status = status;
    res.body = std::string(message) + "\n";
}

} // namespace gateway
