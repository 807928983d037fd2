#include "devices/transfer_target.h"

#include "core/query.h"
#include "devices/patterns.h"

namespace devices {

bool devicePathSound(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.size() <= kMaxDevicePath &&
           path.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::expected<TransferTarget, core::Reply> transferTarget(const core::Request& req, bool withPath) {
    auto bad = [](std::string error) { return std::unexpected(core::Reply{400, core::Json{{"error", std::move(error)}}}); };
    auto serial = core::queryValue(req.query, "serial");
    if (!serial || !wholeMatch(serialPattern(), *serial)) return bad("bad request");
    TransferTarget target{*serial, ""};
    if (!withPath) return target;
    auto path = core::queryValue(req.query, "path");
    if (!path || !devicePathSound(*path))
        return bad("bad path: an absolute device path of at most 1024 bytes, on one line");
    target.path = *path;
    return target;
}

} // namespace devices
