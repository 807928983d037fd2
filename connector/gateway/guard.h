#pragma once
// The access guard every request passes first: Host check, origin
// allow-list with CORS and Private-Network-Access answers, preflights, the
// page marker and the session code on the API paths.
#include <memory>
#include <set>
#include <string>

#include "gateway/http.h"
#include "gateway/route.h"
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

// The guard's steps, taken on the head alone with the rules of its route:
// Answered when `res` holds a refusal or a preflight's answer. A request that
// passes keeps the CORS headers set in `res`; only API routes read a body.
HeadVerdict guardHead(const GuardConfig& config, const RouteRules& rules, const Request& req, Response& res);

// The same around a handler, for a request read whole.
Handler guard(const GuardConfig& config, std::shared_ptr<const RouteTable> routes, Handler next);

// What the server serves: the guard on each head, then the routes.
App guardedApp(const GuardConfig& config, std::shared_ptr<const RouteTable> routes);

} // namespace gateway
