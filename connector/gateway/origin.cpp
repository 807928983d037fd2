#include "gateway/origin.h"

#include "core/product.h"

namespace gateway {

std::string originOf(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    size_t hostStart = scheme + 3;
    size_t hostEnd = url.find_first_of(":/?#", hostStart);
    return "https://" + url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
}

const std::string& productPageOrigin() {
    static const std::string origin = originOf(core::productPageUrl);
    return origin;
}

} // namespace gateway
