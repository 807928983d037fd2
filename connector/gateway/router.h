#pragma once
// Exact-path routing; every other path goes to the fallback. A path that is
// not in canonical form gets a permanent redirect to its cleaned form.
#include <string>
#include <utility>
#include <vector>

#include "gateway/http.h"

namespace gateway {

struct Route {
    std::string path;
    Handler handler;
};

// The canonical form of a request path: cleaned, a trailing slash kept.
std::string canonicalPath(const std::string& path);

Handler router(std::vector<Route> routes, Handler fallback);

} // namespace gateway
