#include "gateway/route.h"

namespace gateway {

const Route& RouteTable::find(const std::string& path) const {
    for (const auto& r : routes)
        if (!r.below && r.path == path) return r;
    for (const auto& r : routes)
        if (r.below && path.starts_with(r.path)) return r;
    return fallback;
}

} // namespace gateway
