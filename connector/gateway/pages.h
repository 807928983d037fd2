#pragma once
// The status page at "/" and the greeting at "/v1/hello".
#include <string>

#include "gateway/api.h"
#include "gateway/guard.h"

namespace gateway {

// "https://" and the host of productPageUrl: no port, path or trailing slash.
std::string originOf(const std::string& url);
const std::string& productPageOrigin();

std::string statusPage();
void handleRoot(const Request& req, Response& res);

// The greeting; the session code and the clock decide "authenticated", which
// adds the version of the adb in use.
apiFunc handleHello(const GuardConfig& config, std::string adbVersion);

} // namespace gateway
