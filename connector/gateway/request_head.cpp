#include "gateway/request_head.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace gateway {

namespace http = boost::beast::http;

bool framingSound(const RequestHead& head) {
    if (head.count(http::field::host) > 1) return false;
    std::string last;
    bool any = false;
    for (const auto& f : head) {
        if (f.name() != http::field::transfer_encoding) continue;
        any = true;
        std::string_view v = f.value();
        size_t comma = v.rfind(',');
        std::string_view tail = comma == std::string_view::npos ? v : v.substr(comma + 1);
        last = core::asciiLower(core::trimSpace(tail));
    }
    return !any || last == "chunked";
}

Request requestFromHead(const RequestHead& head) {
    Request req;
    req.method = std::string(head.method_string());
    std::string target(head.target());
    std::optional<std::string> authority;
    std::string lowered = core::asciiLower(std::string_view(target).substr(0, 8));
    for (std::string_view scheme : {"http://", "https://"}) {
        if (lowered.rfind(scheme, 0) != 0) continue;
        size_t pathStart = target.find_first_of("/?", scheme.size());
        authority = target.substr(scheme.size(),
                                  pathStart == std::string::npos ? std::string::npos : pathStart - scheme.size());
        target = pathStart == std::string::npos ? "/" : target.substr(pathStart);
        if (target[0] == '?') target = "/" + target;
        break;
    }
    size_t q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    for (const auto& f : head) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.host = authority ? *authority : req.header("Host").value_or("");
    return req;
}

} // namespace gateway
