#pragma once
// The origin of the product page, as browsers send it.
#include <string>

namespace gateway {

// "https://" and the host of `url`: no port, path or trailing slash.
std::string originOf(const std::string& url);
// The origin of core::productPageUrl.
const std::string& productPageOrigin();

} // namespace gateway
