#include "core/handler.h"

#include "core/text.h"

namespace core {

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (equalIgnoringAsciiCase(k, name)) return v;
    return std::nullopt;
}

std::string bodyText(const Body& body, const std::string& key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return "";
    return std::string(trimSpace(it->get_ref<const std::string&>()));
}

std::optional<double> bodyNumber(const Body& body, const std::string& key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

} // namespace core
