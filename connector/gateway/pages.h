#pragma once
// The status page at "/" and the greeting at "/v1/hello".
#include <string>

#include "gateway/api.h"
#include "gateway/guard.h"

namespace gateway {

inline const std::string connectorVersion = "1.3.0";
inline const std::string productPageUrl = KORVANE_PRODUCT_PAGE_URL;

// "https://" and the host of productPageUrl: no port, path or trailing slash.
std::string originOf(const std::string& url);
const std::string& productPageOrigin();

std::string statusPage();
void handleRoot(const Request& req, Response& res);

// The greeting; `session` and `now` decide "authenticated".
apiFunc handleHello(const GuardConfig& config);

} // namespace gateway
