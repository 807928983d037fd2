#pragma once
// The access guard every request passes first: Host check, origin
// allow-list with CORS and Private-Network-Access answers, preflights, the
// page marker and the session code on the API paths.
#include <set>
#include <string>

#include "gateway/http.h"
#include "gateway/session.h"

namespace gateway {

inline const std::string kMarkerHeader = "X-Korvane-Pro";
inline const std::string kSessionHeader = "X-Korvane-Session";
inline const std::string kPageMarker = "1";  // the product page sends the same value

struct GuardConfig {
    int apiPort = 8766;
    std::set<std::string> allowedOrigins;
    SessionCode session;
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
};

// The three Host texts that name this server.
bool hostAllowed(const std::string& host, int apiPort);

Handler guard(const GuardConfig& config, Handler next);

} // namespace gateway
