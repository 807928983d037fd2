#include "gateway/guard.h"

#include <memory>

#include "core/json.h"
#include "core/text.h"
#include "gateway/api.h"
#include "gateway/router.h"
#include "core/log.h"

namespace gateway {

bool hostAllowed(const std::string& host, int apiPort) {
    std::string port = std::to_string(apiPort);
    return host == "127.0.0.1:" + port || host == "localhost:" + port || host == "[::1]:" + port;
}

HeadVerdict guardHead(const GuardConfig& config, const RouteRules& rules, const Request& req, Response& res) {
    if (!hostAllowed(req.host, config.apiPort)) {
        httpError(res, 403, "bad host");
        return HeadVerdict::Answered;
    }
    std::string origin = req.header("Origin").value_or("");
    bool allowed = config.allowedOrigins.count(origin) > 0;
    if (allowed) {
        res.set("Access-Control-Allow-Origin", origin);
        res.set("Vary", "Origin");
        res.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set("Access-Control-Allow-Headers", "Content-Type, X-Korvane-Pro, X-Korvane-Session");
        res.set("Access-Control-Max-Age", "600");
        if (req.header("Access-Control-Request-Private-Network") == "true")
            res.set("Access-Control-Allow-Private-Network", "true");
    }
    if (req.method == "OPTIONS") {
        if (allowed) {
            res.status = 204;
            res.body.clear();
        } else {
            httpError(res, 403, "origin not allowed");
        }
        return HeadVerdict::Answered;
    }
    if (!rules.api) return HeadVerdict::SkipBody;
    if (!allowed || req.header(kMarkerHeader) != kPageMarker) {
        core::say("Odrzucono żądanie z %q (niedozwolona strona) / rejected origin", {origin});
        writeJSON(res, 403, core::Json{{"error", "origin not allowed"}});
        return HeadVerdict::Answered;
    }
    if (rules.needsSession && !validSession(config.session, req.header(kSessionHeader).value_or(""), config.now())) {
        writeJSON(res, 401, core::Json{{"error", "session required or expired"}});
        return HeadVerdict::Answered;
    }
    return HeadVerdict::ReadBody;
}

Handler guard(const GuardConfig& configIn, std::shared_ptr<const RouteTable> routes, Handler next) {
    auto config = std::make_shared<const GuardConfig>(configIn);
    return [config, routes = std::move(routes), next = std::move(next)](const Request& req, Response& res) {
        if (guardHead(*config, routes->find(req.path).rules, req, res) != HeadVerdict::Answered) next(req, res);
    };
}

App guardedApp(const GuardConfig& configIn, std::shared_ptr<const RouteTable> routes) {
    auto config = std::make_shared<const GuardConfig>(configIn);
    return {routes,
            [config](const Request& req, const RouteRules& rules, Response& res) {
                return guardHead(*config, rules, req, res);
            },
            router(routes)};
}

} // namespace gateway
