#pragma once
// The status page, the answer for unknown paths, and the greeting.
#include <string>

#include "gateway/api.h"
#include "gateway/guard.h"

namespace gateway {

// "https://" and the host of productPageUrl: no port, path or trailing slash.
std::string originOf(const std::string& url);
const std::string& productPageOrigin();

std::string statusPage();
void handleStatusPage(const Request& req, Response& res);
// The answer for a path that no route names.
void handleNotFound(const Request& req, Response& res);

// What the greeting tells an authenticated page of the adb in use, so that it
// need not read versions: adb older than Platform-Tools 30 has neither `pair`
// nor `mdns`.
struct AdbFacts {
    std::string version;
    bool canPair = false;
    bool canMdns = false;
};

// The greeting; the session code and the clock decide "authenticated", which
// adds the facts of the adb in use.
apiFunc handleHello(const GuardConfig& config, AdbFacts adb);

} // namespace gateway
