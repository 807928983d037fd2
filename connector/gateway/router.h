#pragma once
// Exact-path routing over the route table; every other path goes to the
// fallback. A path that is not in canonical form gets a permanent redirect to
// its cleaned form.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway/http.h"
#include "gateway/route.h"

namespace gateway {

// The canonical form of a request path: cleaned, a trailing slash kept.
std::string canonicalPath(const std::string& path);

// The route of each request's path; a `below` route's path, or one that no
// route names, goes to the fallback's handler.
Handler router(std::shared_ptr<const RouteTable> routes);

} // namespace gateway
