#include "gateway/router.h"

#include <memory>

#include "core/path.h"
#include "core/text.h"

namespace gateway {

std::string canonicalPath(const std::string& path) {
    if (path.empty()) return "/";
    std::string p = path[0] == '/' ? path : "/" + path;
    std::string clean = core::cleanPath(p, '/');
    if (p.back() == '/' && clean != "/") clean += '/';
    return clean;
}

Handler router(std::shared_ptr<const RouteTable> routes) {
    return [routes = std::move(routes)](const Request& req, Response& res) {
        std::string canonical = canonicalPath(req.path);
        if (canonical != req.path) {
            std::string location = canonical + (req.query.empty() ? "" : "?" + req.query);
            res.set("Location", location);
            res.set("Content-Type", "text/html; charset=utf-8");
            res.status = 301;
            res.body = req.method == "GET" ? "<a href=\"" + core::htmlEscape(location) + "\">Moved Permanently</a>.\n\n" : "";
            return;
        }
        const Route& route = routes->find(req.path);
        (route.below ? routes->fallback.handler : route.handler)(req, res);
    };
}

} // namespace gateway
